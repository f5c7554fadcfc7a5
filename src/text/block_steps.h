// What the block steps (number_scan_avx2.h, number_scan_avx512.h) carry from
// one 64-byte block to the next: the digit and minus masks of the block
// before, so that a byte's neighbours back in that block can be seen, and the
// carry of the addition that finds the numbers with a minus. Plain integer
// work, the same for both.
#pragma once

#include <cstdint>

#include "common/cpu_features.h"

#if GENREF_X86
#include <immintrin.h>
#endif

namespace genref::blocks {

// Bit i of the result: bit i-k of the 128-bit pair (current, previous), that
// is, the mask of the byte k places back, reaching into the block before.
inline uint64_t back(uint64_t current, uint64_t previous, int k) { return (current << k) | (previous >> (64 - k)); }

// Blocks are given to it one after the other; the bytes before the first
// count as white space.
class BlockHistory {
public:
    // The digit or minus mask of this block shifted k bytes back.
    uint64_t digitBack(uint64_t digit, int k) const { return back(digit, digitBefore_, k); }
    uint64_t minusBack(uint64_t minus, int k) const { return back(minus, minusBefore_, k); }

    // The number ends among `ends` whose number carries a minus; then this
    // block becomes the one before. Adding the run's first digit, where a
    // '-' stands before it, to the digit mask carries along the run to the
    // byte after it (and on into the next block while the run goes on there).
    uint64_t negativesThenNext(uint64_t ends, uint64_t digit, uint64_t minus) {
        const uint64_t minusStart = digit & ~digitBack(digit, 1) & minusBack(minus, 1);
        const uint64_t partial = digit + minusStart;
        const uint64_t carried = partial + carry_;
        carry_ = static_cast<uint64_t>(partial < digit) | static_cast<uint64_t>(carried < partial);
        digitBefore_ = digit;
        minusBefore_ = minus;
        return ends & carried & ~digit;
    }

private:
    uint64_t digitBefore_ = 0;
    uint64_t minusBefore_ = 0;
    uint64_t carry_ = 0;
};

#if GENREF_X86

// The number ends of a block that a step takes: those before its first bad
// byte, and no more than `left` (at most a block's count of numbers).
struct Taken {
    uint64_t ends;
    bool full;  // `left` of them: the room is used up
};

GENREF_TARGET_BLOCK_BITS inline Taken takenEnds(uint64_t ends, uint64_t bad, int64_t left) {
    uint64_t taken = ends & (bad - 1) & ~bad;  // the ends below bad's lowest bit (all where bad is 0)
    const bool full = static_cast<int64_t>(_mm_popcnt_u64(taken)) >= left;
    if (full) taken = _pdep_u64((uint64_t{1} << left) - 1, taken);
    return Taken{.ends = taken, .full = full};
}

// Right after the last number of `taken`, a non-empty set of ends.
GENREF_TARGET_BLOCK_BITS inline const char* afterLast(const char* block, uint64_t taken) {
    return block + 63 - static_cast<int>(_lzcnt_u64(taken));
}

#endif

}  // namespace genref::blocks
