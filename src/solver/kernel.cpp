// Dispatch between the multiply kernels. The one blocked algorithm of
// kernel_blocked.h is stamped into a function per instruction set; on x86-64
// the choice is made at run time from what the processor reports, so the
// baseline executable runs anywhere and uses AVX2 or AVX-512 where they exist.
#include "kernel.h"

#include <cstdlib>

#include "common/cpu_features.h"
#include "kernel_blocked.h"

#if GENREF_X86
#include <immintrin.h>
#endif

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

template <typename V, int MR, int NV, typename Arith = blocked::Words>
GENREF_INLINE void runBlocked(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    PackBuffers buffers(n, MR, NV * kLanes<V>);
    if (!buffers.ok()) {  // no memory for packing: the plain loop needs none
        multiplyReference(a, b, c, m, k, n);
        return;
    }
    multiplyBlocked<V, MR, NV, Arith>(reinterpret_cast<const uint32_t*>(a), reinterpret_cast<const uint32_t*>(b),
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

// Two elements of the inner dimension per step, for matrices whose values
// all fit in 16 bits (as those read from the input usually do): a step's
// word holds elements p and p + 1 (of a row of A; of a column of B) in its
// low and high halves, and one VPMADDWD forms a[p] * b[p] + a[p+1] * b[p+1]
// in each of its 8 lanes, twice the work of a 32-bit multiply and add. Each
// product of two 16-bit values is exact in 32 bits, and so is their sum
// modulo 2^32 (the one sum out of range, 2 * 2^30, wraps to itself modulo
// 2^32), so the result is the same. A slice of odd length ends with a zero
// half.
struct Pairs {
    static constexpr int64_t kDepth = 2 * kKc;
    static int64_t steps(int64_t kc) { return (kc + 1) / 2; }

    static uint32_t pair(uint32_t low, uint32_t high) { return (low & 0xFFFFu) | (high << 16); }

    // As blocked::packA, with the pair of elements 2s and 2s + 1 at s * MR + i.
    template <int MR>
    GENREF_INLINE static void packA(const uint32_t* a, int64_t lda, int64_t mc, int64_t kc, uint32_t* out) {
        const int64_t count = steps(kc);
        for (int64_t i0 = 0; i0 < mc; i0 += MR) {
            const int64_t rows = mc - i0 < MR ? mc - i0 : MR;
            for (int64_t s = 0; s < count; ++s) {
                const int64_t p = 2 * s;
                for (int64_t i = 0; i < MR; ++i) {
                    // Rows past mc are zeros; no pointer is formed to them.
                    if (i >= rows) {
                        out[s * MR + i] = 0u;
                        continue;
                    }
                    const uint32_t* row = a + (i0 + i) * lda;
                    out[s * MR + i] = pair(row[p], p + 1 < kc ? row[p + 1] : 0u);
                }
            }
            out += MR * count;
        }
    }

    // As blocked::packB, with the pair of rows 2s and 2s + 1 at s * NR + j.
    template <int NR>
    GENREF_INLINE static void packB(const uint32_t* b, int64_t ldb, int64_t kc, int64_t nc, uint32_t* out) {
        const int64_t count = steps(kc);
        for (int64_t j0 = 0; j0 < nc; j0 += NR) {
            const int64_t cols = nc - j0 < NR ? nc - j0 : NR;
            for (int64_t s = 0; s < count; ++s) {
                // The last step of an odd slice has no second row: its
                // first row again, masked to zero.
                const bool both = 2 * s + 1 < kc;
                const uint32_t* low = b + 2 * s * ldb + j0;
                const uint32_t* high = both ? low + ldb : low;
                const uint32_t mask = both ? ~0u : 0u;
                uint32_t* dst = out + s * NR;
                if (cols == NR) {
                    for (int64_t j = 0; j < NR; ++j) dst[j] = pair(low[j], high[j] & mask);
                } else {
                    for (int64_t j = 0; j < NR; ++j) dst[j] = j < cols ? pair(low[j], high[j] & mask) : 0u;
                }
            }
            out += NR * count;
        }
    }

    template <typename V, int MR, int NV>
    GENREF_INLINE static void microKernel(int64_t count, const uint32_t* a, const uint32_t* b, uint32_t* c, int64_t ldc,
                                          bool first) {
        static_assert(sizeof(V) == sizeof(__m256i));
        pairsMicroKernel<MR, NV>(count, a, b, c, ldc, first);
    }

    // The micro-kernel of blocked.h with the multiply-add of pairs; a
    // function of its own, as the instruction exists only for this target.
    template <int MR, int NV>
    GENREF_TARGET_AVX2 static void pairsMicroKernel(int64_t count, const uint32_t* a, const uint32_t* b, uint32_t* c,
                                                    int64_t ldc, bool first) {
        blocked::Tile<Vec256, MR, NV> acc;
        for (int i = 0; i < MR; ++i)
            for (int v = 0; v < NV; ++v) acc[i][v] = Vec256{};
        for (int64_t s = 0; s < count; ++s) {
            __m256i bv[static_cast<std::size_t>(NV)];
            for (int v = 0; v < NV; ++v)
                bv[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + (s * NV + v) * 8));
            for (int i = 0; i < MR; ++i) {
                const __m256i av = _mm256_set1_epi32(static_cast<int32_t>(a[s * MR + i]));
                for (int v = 0; v < NV; ++v) acc[i][v] += reinterpret_cast<Vec256>(_mm256_madd_epi16(av, bv[v]));
            }
        }
        blocked::addTile<Vec256, MR, NV>(acc, c, ldc, first);
    }
};

// Whether every value fits in 16 bits, -32768 to 32767.
GENREF_TARGET_AVX2 bool fitsSixteenBits(const int32_t* values, int64_t count) {
    constexpr int64_t kRun = 4096;  // a run is checked whole, so the loop vectorises
    for (int64_t start = 0; start < count; start += kRun) {
        const int64_t end = count - start < kRun ? count : start + kRun;
        uint32_t outside = 0;
        for (int64_t i = start; i < end; ++i) outside |= (static_cast<uint32_t>(values[i]) + 0x8000u) >> 16;
        if (outside != 0) return false;
    }
    return true;
}

// 6 x 16 tiles: 12 of the 16 ymm registers accumulate.
GENREF_TARGET_AVX2 void multiplyAvx2(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    if (fitsSixteenBits(a, m * k) && fitsSixteenBits(b, k * n)) {
        runBlocked<Vec256, 6, 2, Pairs>(a, b, c, m, k, n);
    } else {
        runBlocked<Vec256, 6, 2>(a, b, c, m, k, n);
    }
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
