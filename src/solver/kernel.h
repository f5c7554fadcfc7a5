// The matrix multiply kernel: C = A * B for row-major int32 matrices, A of
// m x k, B of k x n, C of m x n, with every sum and product wrapping around
// modulo 2^32. All three counts are at least 1.
#pragma once

#include <cstdint>

namespace genref {

// Plain triple loop: the definition that every faster kernel must match.
void multiplyReference(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n);

// The fastest kernel this machine runs.
void multiply(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n);

}  // namespace genref
