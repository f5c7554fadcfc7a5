// The cache-blocked multiply, written once and stamped out per instruction
// set by kernel.cpp. Everything here is always inlined into the function that
// instantiates it, so it compiles for that function's target and nothing
// compiled for a wider instruction set can leak into the baseline code.
//
// Loop structure (after BLIS): columns of C in slabs of kNc; the inner
// dimension in slices of kKc, for which a slab of B is packed into panels of
// NR columns; rows in blocks of kMc, for which A is packed into panels of MR
// rows; then the macro-kernel runs the MR x NR micro-kernel over the block.
// All arithmetic is on uint32_t, so it wraps around as required.
//
// How a slice of the inner dimension is packed and multiplied is the `Arith`
// parameter: Words (below) takes one element of A and one row of B per step,
// with 32-bit multiplies; kernel.cpp adds one that takes two per step with
// the processor's multiply-add of 16-bit pairs, for matrices whose values all
// fit in 16 bits.
#pragma once

#include <cstdint>
#include <cstring>

#define GENREF_INLINE inline __attribute__((always_inline))

namespace genref::blocked {

// Cache blocking (not to be confused with the reader's blocks of input). With
// NR = 8, 16 or 32 columns (kernel.cpp: 128-, 256- and 512-bit vectors):
// kKc: an NR-column panel of B (kKc * NR * 4 bytes = 8, 16 or 32 KiB) stays
// in L1 while a micro-kernel streams through it. kMc: a packed block of A
// (kMc * kKc * 4 = 192 KiB, a little more where MR does not divide kMc) stays
// in L2. kNc: a packed slab of B (kKc * kNc * 4 = 4 MiB) stays in the shared
// cache.
inline constexpr int64_t kKc = 256;
inline constexpr int64_t kMc = 192;
inline constexpr int64_t kNc = 4096;

template <typename V>
inline constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(uint32_t));

// Packs rows [0, mc) x columns [0, kc) of A (row stride lda) into panels of
// MR rows, element (i, p) of a panel at p * MR + i; rows past mc are zeros.
template <int MR>
GENREF_INLINE void packA(const uint32_t* a, int64_t lda, int64_t mc, int64_t kc, uint32_t* out) {
    for (int64_t i0 = 0; i0 < mc; i0 += MR) {
        const int64_t rows = mc - i0 < MR ? mc - i0 : MR;
        for (int64_t p = 0; p < kc; ++p) {
            for (int64_t i = 0; i < MR; ++i) out[p * MR + i] = i < rows ? a[(i0 + i) * lda + p] : 0u;
        }
        out += MR * kc;
    }
}

// Packs rows [0, kc) x columns [0, nc) of B (row stride ldb) into panels of
// NR columns, element (p, j) of a panel at p * NR + j; columns past nc are zeros.
template <int NR>
GENREF_INLINE void packB(const uint32_t* b, int64_t ldb, int64_t kc, int64_t nc, uint32_t* out) {
    for (int64_t j0 = 0; j0 < nc; j0 += NR) {
        const int64_t cols = nc - j0 < NR ? nc - j0 : NR;
        for (int64_t p = 0; p < kc; ++p) {
            const uint32_t* row = b + p * ldb + j0;
            uint32_t* dst = out + p * NR;
            if (cols == NR) {
                std::memcpy(dst, row, sizeof(uint32_t) * NR);
            } else {
                for (int64_t j = 0; j < NR; ++j) dst[j] = j < cols ? row[j] : 0u;
            }
        }
        out += NR * kc;
    }
}

// An MR x (NV vectors) tile of C, as the micro-kernels hold it in registers.
template <typename V, int MR, int NV>
using Tile = V[static_cast<std::size_t>(MR)][static_cast<std::size_t>(NV)];

// Adds an MR x (NV vectors) tile held in registers into c (row stride ldc),
// or stores it when `first`.
template <typename V, int MR, int NV>
GENREF_INLINE void addTile(const Tile<V, MR, NV>& acc, uint32_t* c, int64_t ldc, bool first) {
    for (int i = 0; i < MR; ++i) {
        for (int v = 0; v < NV; ++v) {
            uint32_t* dst = c + i * ldc + int64_t{v} * kLanes<V>;
            V out = acc[i][v];
            if (!first) {
                V old;
                std::memcpy(&old, dst, sizeof(V));
                out += old;
            }
            std::memcpy(dst, &out, sizeof(V));
        }
    }
}

// The micro-kernel: an MR x (NV vectors) tile of C held in registers while
// kc rank-one updates stream through the packed panels. Adds the tile into c
// (row stride ldc), or stores it when `first`.
template <typename V, int MR, int NV>
GENREF_INLINE void microKernel(int64_t kc, const uint32_t* a, const uint32_t* b, uint32_t* c, int64_t ldc, bool first) {
    constexpr int kVectorLanes = kLanes<V>;
    Tile<V, MR, NV> acc;
    for (int i = 0; i < MR; ++i)
        for (int v = 0; v < NV; ++v) acc[i][v] = V{};
    for (int64_t p = 0; p < kc; ++p) {
        V bv[static_cast<std::size_t>(NV)];
        for (int v = 0; v < NV; ++v) std::memcpy(&bv[v], b + (p * NV + v) * kVectorLanes, sizeof(V));
        for (int i = 0; i < MR; ++i) {
            const V av = V{} + a[p * MR + i];
            for (int v = 0; v < NV; ++v) acc[i][v] += av * bv[v];
        }
    }
    addTile<V, MR, NV>(acc, c, ldc, first);
}

// Runs the micro-kernel over an mc x nc block of C, kc steps deep. Edge tiles go through a
// zeroed tile on the stack, so the micro-kernel only ever sees full tiles.
template <typename V, int MR, int NV, typename Arith>
GENREF_INLINE void macroKernel(int64_t mc, int64_t nc, int64_t kc, const uint32_t* ap, const uint32_t* bp, uint32_t* c,
                               int64_t ldc, bool first) {
    constexpr int kTileColumns = NV * kLanes<V>;  // NR
    for (int64_t j0 = 0; j0 < nc; j0 += kTileColumns) {
        const int64_t cols = nc - j0 < kTileColumns ? nc - j0 : kTileColumns;
        for (int64_t i0 = 0; i0 < mc; i0 += MR) {
            const int64_t rows = mc - i0 < MR ? mc - i0 : MR;
            const uint32_t* a = ap + i0 * kc;
            const uint32_t* b = bp + j0 * kc;
            uint32_t* dst = c + i0 * ldc + j0;
            if (rows == MR && cols == kTileColumns) {
                Arith::template microKernel<V, MR, NV>(kc, a, b, dst, ldc, first);
                continue;
            }
            alignas(64) uint32_t tile[static_cast<std::size_t>(MR) * kTileColumns];
            Arith::template microKernel<V, MR, NV>(kc, a, b, tile, kTileColumns, true);
            for (int64_t i = 0; i < rows; ++i) {
                for (int64_t j = 0; j < cols; ++j) {
                    dst[i * ldc + j] =
                        first ? tile[i * kTileColumns + j] : dst[i * ldc + j] + tile[i * kTileColumns + j];
                }
            }
        }
    }
}

// One element of A and one row of B per step: kc steps for a slice of kc.
struct Words {
    static constexpr int64_t kDepth = kKc;  // elements of the inner dimension per slice
    static int64_t steps(int64_t kc) { return kc; }
    template <int MR>
    GENREF_INLINE static void packA(const uint32_t* a, int64_t lda, int64_t mc, int64_t kc, uint32_t* out) {
        blocked::packA<MR>(a, lda, mc, kc, out);
    }
    template <int NR>
    GENREF_INLINE static void packB(const uint32_t* b, int64_t ldb, int64_t kc, int64_t nc, uint32_t* out) {
        blocked::packB<NR>(b, ldb, kc, nc, out);
    }
    template <typename V, int MR, int NV>
    GENREF_INLINE static void microKernel(int64_t kc, const uint32_t* a, const uint32_t* b, uint32_t* c, int64_t ldc,
                                          bool first) {
        blocked::microKernel<V, MR, NV>(kc, a, b, c, ldc, first);
    }
};

// C (m x n) = A (m x k) * B (k x n), row-major, using the given packing
// buffers of at least round_up(kMc, MR) * kKc and kKc * round_up(min(n, kNc),
// NR) elements, NR = NV vectors' lanes. Arith packs a slice of Arith::kDepth
// into at most kKc steps.
template <typename V, int MR, int NV, typename Arith = Words>
GENREF_INLINE void multiplyBlocked(const uint32_t* a, const uint32_t* b, uint32_t* c, int64_t m, int64_t k, int64_t n,
                                   uint32_t* apack, uint32_t* bpack) {
    for (int64_t jc = 0; jc < n; jc += kNc) {
        const int64_t nc = n - jc < kNc ? n - jc : kNc;
        for (int64_t pc = 0; pc < k; pc += Arith::kDepth) {
            const int64_t kc = k - pc < Arith::kDepth ? k - pc : Arith::kDepth;
            Arith::template packB<NV * kLanes<V>>(b + pc * n + jc, n, kc, nc, bpack);
            for (int64_t ic = 0; ic < m; ic += kMc) {
                const int64_t mc = m - ic < kMc ? m - ic : kMc;
                Arith::template packA<MR>(a + ic * k + pc, k, mc, kc, apack);
                macroKernel<V, MR, NV, Arith>(mc, nc, Arith::steps(kc), apack, bpack, c + ic * n + jc, n, pc == 0);
            }
        }
    }
}
}  // namespace genref::blocked
