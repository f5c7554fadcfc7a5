// The matrix multiply kernel: C = A * B for row-major int32 matrices, A of
// m x k, B of k x n, C of m x n, with every sum and product wrapping around
// modulo 2^32. All three counts are at least 1.
#pragma once

#include <cstdint>

namespace genref {

// Plain triple loop: the definition that every faster kernel must match.
void multiplyReference(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n);

enum class KernelVariant {
    Reference,  // the plain triple loop
    Portable,   // blocked, with 128-bit vectors any target has (SSE2, NEON)
    Avx2,       // blocked, 256-bit vectors (x86-64 only)
    Avx512,     // blocked, 512-bit vectors (x86-64 only)
};

inline constexpr KernelVariant kAllKernels[] = {KernelVariant::Reference, KernelVariant::Portable, KernelVariant::Avx2,
                                                KernelVariant::Avx512};

const char* kernelName(KernelVariant variant);

// Whether this build and this processor can run the variant.
bool kernelSupported(KernelVariant variant);

// The fastest supported variant, chosen once per process.
KernelVariant bestKernel();

// Multiplies with the given variant, which must be supported. Products too
// small to gain from blocking take the plain loop in every variant.
void multiplyWith(KernelVariant variant, const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k,
                  int64_t n);

// multiplyWith(bestKernel(), ...).
void multiply(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n);

}  // namespace genref
