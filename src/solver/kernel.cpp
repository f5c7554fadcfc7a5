// Dispatch between the multiply kernels. The one blocked algorithm of
// kernel_blocked.h is stamped into a function per instruction set; on x86-64
// the choice is made at run time from what the processor reports, so the
// baseline executable runs anywhere and uses AVX2 or AVX-512 where they exist.
#include "kernel.h"

#include <cstdlib>

#include "common/cpu_features.h"
#include "kernel_blocked.h"

namespace genref {

namespace {

using blocked::kKc;
using blocked::kLanes;
using blocked::kMc;
using blocked::kNc;
using blocked::multiplyBlocked;

using Vec128 = uint32_t __attribute__((vector_size(16)));

// Below this many multiply-adds, or for very narrow results, packing costs
// more than it saves.
bool worthBlocking(int64_t m, int64_t k, int64_t n) { return m * k * n >= int64_t{32} * 32 * 32 && n >= 4; }

int64_t roundUp(int64_t n, int64_t step) { return (n + step - 1) / step * step; }

// Packing buffers for one product, sized for the variant's tile: packA fills
// whole panels of MR rows and packB whole panels of NR columns, zeros past
// the edge included.
struct PackBuffers {
    uint32_t* a = nullptr;
    uint32_t* b = nullptr;
    PackBuffers(int64_t n, int64_t mr, int64_t nr) {
        const int64_t height = roundUp(kMc, mr);
        const int64_t width = roundUp(n < kNc ? n : kNc, nr);
        a = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<std::size_t>(height * kKc)));
        b = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<std::size_t>(kKc * width)));
    }
    ~PackBuffers() {
        std::free(a);
        std::free(b);
    }
    PackBuffers(const PackBuffers&) = delete;
    PackBuffers& operator=(const PackBuffers&) = delete;
    bool ok() const { return a != nullptr && b != nullptr; }
};

template <typename V, int MR, int NV>
GENREF_INLINE void runBlocked(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    PackBuffers buffers(n, MR, NV * kLanes<V>);
    if (!buffers.ok()) {  // no memory for packing: the plain loop needs none
        multiplyReference(a, b, c, m, k, n);
        return;
    }
    multiplyBlocked<V, MR, NV>(reinterpret_cast<const uint32_t*>(a), reinterpret_cast<const uint32_t*>(b),
                               reinterpret_cast<uint32_t*>(c), m, k, n, buffers.a, buffers.b);
}

// 8 x 8 tiles of 128-bit vectors: 16 accumulators, within the 16 (SSE2) or
// 32 (NEON) vector registers.
void multiplyPortable(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    runBlocked<Vec128, 8, 2>(a, b, c, m, k, n);
}

#if GENREF_X86
using Vec256 = uint32_t __attribute__((vector_size(32)));
using Vec512 = uint32_t __attribute__((vector_size(64)));

// 6 x 16 tiles: 12 of the 16 ymm registers accumulate.
GENREF_TARGET_AVX2 void multiplyAvx2(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    runBlocked<Vec256, 6, 2>(a, b, c, m, k, n);
}

// 12 x 32 tiles: 24 of the 32 zmm registers accumulate.
GENREF_TARGET_AVX512 void multiplyAvx512(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k,
                                         int64_t n) {
    runBlocked<Vec512, 12, 2>(a, b, c, m, k, n);
}
#endif

KernelVariant pickBest() {
#if GENREF_X86
    if (kernelSupported(KernelVariant::Avx512)) return KernelVariant::Avx512;
    if (kernelSupported(KernelVariant::Avx2)) return KernelVariant::Avx2;
#endif
    return KernelVariant::Portable;
}

}  // namespace

const char* kernelName(KernelVariant variant) {
    switch (variant) {
        case KernelVariant::Reference: return "reference";
        case KernelVariant::Portable: return "portable";
        case KernelVariant::Avx2: return "avx2";
        case KernelVariant::Avx512: return "avx512";
    }
    return "?";
}

bool kernelSupported(KernelVariant variant) {
    switch (variant) {
        case KernelVariant::Reference:
        case KernelVariant::Portable: return true;
#if GENREF_X86
        case KernelVariant::Avx2: return cpu::avx2();
        case KernelVariant::Avx512: return cpu::avx512();
#else
        case KernelVariant::Avx2:
        case KernelVariant::Avx512: return false;
#endif
    }
    return false;
}

KernelVariant bestKernel() {
    static const KernelVariant best = pickBest();
    return best;
}

void multiplyWith(KernelVariant variant, const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k,
                  int64_t n) {
    if (variant == KernelVariant::Reference || !worthBlocking(m, k, n)) {
        multiplyReference(a, b, c, m, k, n);
        return;
    }
    switch (variant) {
        case KernelVariant::Reference: break;
        case KernelVariant::Portable: multiplyPortable(a, b, c, m, k, n); return;
#if GENREF_X86
        case KernelVariant::Avx2: multiplyAvx2(a, b, c, m, k, n); return;
        case KernelVariant::Avx512: multiplyAvx512(a, b, c, m, k, n); return;
#else
        case KernelVariant::Avx2:
        case KernelVariant::Avx512: break;
#endif
    }
    multiplyReference(a, b, c, m, k, n);
}

void multiply(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    multiplyWith(bestKernel(), a, b, c, m, k, n);
}

}  // namespace genref
