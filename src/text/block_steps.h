// What the two block steps (number_scan_avx2.h, number_scan_avx512.h) share:
// the definition of what they compute, byte by byte; the masks of a 64-byte
// block (kScanBlockBytes) and what is carried from one block to the next;
// and the frame of their loops, into which each step puts its own way of
// finding the masks and of making and packing the values.
//
// The masks: one bit per byte of the block says where the white space, the
// digits and the minus signs are. From those three come the bytes that end
// numbers (white space right after a digit), how far each number's digits
// run back, the numbers that carry a minus (a carried addition along each run
// of digits) and the first byte a step does not take. What a block needs of
// the one before is carried in three words, so blocks follow each other at
// fixed steps and one block's work does not wait for the last.
//
// Taken: tokens of a '-' or nothing followed by one to ten digits, each
// ended by white space, whose value lies in the signed 32-bit range. A block
// whose numbers all have one to four digits takes the short path: every
// value at once from the bytes before each end, as the step's own code does
// it. A block with a longer number takes the long path (longValues below):
// the sixteen bytes before each end, a number to each 128-bit lane, their
// digits weighted by multiply-adds. Anything else (an eleventh digit, a value
// out of range, a '+', a number followed by something other than white
// space, any other byte) ends a step before that token, which the
// one-number-at-a-time parser then reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"
#include "number_read.h"
#include "white_space.h"

#if GENREF_X86
#include <immintrin.h>
#endif

namespace genref::blocks {

// --- The definition, byte by byte --------------------------------------------
// What both block steps compute, one byte at a time. Bytes before `start`
// count as white space.

// The most digits a block step takes in a number (the longest in the signed
// 32-bit range without leading zeros).
inline constexpr int kLongestNumber = 10;

struct PlainBytes {
    const char* start;
    bool space(const char* q) const { return q < start || isSpace(static_cast<unsigned char>(*q)); }
    bool digit(const char* q) const { return q >= start && isDigit(static_cast<unsigned char>(*q)); }
    bool minus(const char* q) const { return q >= start && *q == '-'; }
    // A number ends right before q: white space after a digit.
    bool end(const char* q) const { return space(q) && digit(q - 1); }
    // The digits that run back from q - 1 (as many as there are).
    int digitsBefore(const char* q) const {
        int n = 0;
        while (digit(q - 1 - n)) ++n;
        return n;
    }
    // A token starts at or before q that the block step does not take: a byte
    // that is neither white space, digit nor '-'; a '-' without a digit after
    // it; a '-' right after a digit; an eleventh digit in a row.
    bool bad(const char* q) const {
        return !(space(q) || digit(q) || minus(q)) || (minus(q - 1) && !digit(q)) || (digit(q - 1) && minus(q)) ||
               (digit(q) && digitsBefore(q) >= kLongestNumber);
    }
    // The magnitude of the number of `digits` digits (at most ten) that ends
    // right before q, and whether a minus stands before it.
    uint64_t magnitude(const char* q, int digits) const {
        uint64_t m = 0;
        for (int i = digits; i >= 1; --i) m = 10 * m + static_cast<uint64_t>(q[-i] - '0');
        return m;
    }
    bool negative(const char* q, int digits) const { return minus(q - digits - 1); }
    // Whether that number fits the signed 32-bit range.
    bool inRange(const char* q, int digits) const {
        return magnitude(q, digits) <= uint64_t{2147483647} + (negative(q, digits) ? 1 : 0);
    }
    // Its value, where it fits.
    int32_t value(const char* q, int digits) const {
        const auto bits = static_cast<uint32_t>(magnitude(q, digits));
        return static_cast<int32_t>(negative(q, digits) ? 0u - bits : bits);
    }
};

// parseBlocks, the definition: in each whole block (kScanBlockBytes readable
// before `limit`) from p, takes the numbers that end before the first byte
// where bad() holds and before the first number out of range, at most `room`
// in all; stops after the block where that byte or number is. Leaves p right
// after the last number taken.
inline int64_t parseBlocksPlain(const char*& p, const char* limit, int32_t* dst, int64_t room) {
    const PlainBytes bytes{p};
    const char* last = p;
    int64_t done = 0;
    for (const char* block = p; limit - block >= kScanBlockBytes && done < room; block += kScanBlockBytes) {
        for (const char* q = block; q < block + kScanBlockBytes; ++q) {
            if (bytes.bad(q)) {
                p = last;
                return done;
            }
            if (!bytes.end(q)) continue;
            const int digits = bytes.digitsBefore(q);
            if (!bytes.inRange(q, digits)) {
                p = last;
                return done;
            }
            dst[done++] = bytes.value(q, digits);
            last = q;
            if (done == room) break;
        }
    }
    p = last;
    return done;
}

// scanNumbers, the definition: every number of one to four digits, with or
// without a '-' right before them, that white space ends in the `count`
// blocks from p, whatever else stands between them. For each, in order: its
// value, and its span: the offset from p of the byte after it, plus its
// length in bytes (the minus included) times 65536. Returns how many.
inline int scanNumbersPlain(const char* p, int count, int32_t* values, uint32_t* spans) {
    const PlainBytes bytes{p};
    int found = 0;
    for (const char* q = p; q < p + kScanBlockBytes * count; ++q) {
        if (!bytes.end(q)) continue;
        const int digits = bytes.digitsBefore(q);
        if (digits > 4) continue;
        const int length = digits + (bytes.minus(q - digits - 1) ? 1 : 0);
        values[found] = bytes.value(q, digits);
        spans[found] = static_cast<uint32_t>(q - p) | static_cast<uint32_t>(length) << 16;
        ++found;
    }
    return found;
}

// --- The masks of a block ----------------------------------------------------

// What the masks of one block say, bit t standing for byte t. The runs back
// (with10 ...) and longer count only where a number ends at t.
struct BlockMasks {
    uint64_t ends;      // white space right after a digit: a number ends before it
    uint64_t with10;    // the digits run back to byte t-2 ...
    uint64_t with100;   // ... to byte t-3
    uint64_t with1000;  // ... to byte t-4
    uint64_t negative;  // the number ended at t has a minus
    uint64_t longer;    // the number ended at t has five digits or more
    uint64_t bad;       // bytes where a token starts that these masks do not describe
};

// Bit i of the result: bit i-k of the 128-bit pair (current, previous), that
// is, the mask of the byte k places back, reaching into the block before.
inline uint64_t back(uint64_t current, uint64_t previous, int k) { return (current << k) | (previous >> (64 - k)); }

// Makes the masks of blocks given one after the other from their white-space,
// digit and minus bits, carrying what a block needs of the one before: its
// digit and minus bits, so that a byte's neighbours back in that block can be
// seen, and the carry of the addition that finds the numbers with a minus.
// The bytes before the first block count as white space. Plain integer work,
// the same for both steps.
class BlockHistory {
public:
    BlockMasks next(uint64_t space, uint64_t digit, uint64_t minus) {
        BlockMasks m;
        const uint64_t digit1 = digitBack(digit, 1);
        m.with10 = digitBack(digit, 2);
        m.with100 = m.with10 & digitBack(digit, 3);
        m.with1000 = m.with100 & digitBack(digit, 4);
        m.ends = space & digit1;
        m.longer = m.with1000 & digitBack(digit, 5);
        // Other bytes, a '-' without a digit after it, a '-' right after a
        // digit. (An eleventh digit in a row is found where the number ends,
        // by the long path.)
        m.bad = ~(space | digit | minus) | (minusBack(minus, 1) & ~digit) | (digit1 & minus);
        m.negative = negativesThenNext(m.ends, digit, minus);
        return m;
    }

private:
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

    uint64_t digitBefore_ = 0;
    uint64_t minusBefore_ = 0;
    uint64_t carry_ = 0;
};

#if GENREF_X86

// --- The frame of the loops --------------------------------------------------

// The first `count` ends of `taken`, which has more than that.
GENREF_TARGET_BLOCK_BITS inline uint64_t firstEnds(uint64_t taken, int64_t count) {
    return _pdep_u64((uint64_t{1} << count) - 1, taken);
}

GENREF_TARGET_BLOCK_BITS inline int64_t countEnds(uint64_t ends) { return static_cast<int64_t>(_mm_popcnt_u64(ends)); }

// The number ends of a block that a step takes: those before its first bad
// byte, and no more than `left` (at most a block's count of numbers).
struct Taken {
    uint64_t ends;
    bool full;  // `left` of them: the room is used up
};

GENREF_TARGET_BLOCK_BITS inline Taken takenEnds(uint64_t ends, uint64_t bad, int64_t left) {
    uint64_t taken = ends & (bad - 1) & ~bad;  // the ends below bad's lowest bit (all where bad is 0)
    const bool full = countEnds(taken) >= left;
    if (full) taken = firstEnds(taken, left);
    return Taken{.ends = taken, .full = full};
}

// Right after the last number of `taken`, a non-empty set of ends.
GENREF_TARGET_BLOCK_BITS inline const char* afterLast(const char* block, uint64_t taken) {
    return block + 63 - static_cast<int>(_lzcnt_u64(taken));
}

// The two loops below are the same for both steps; a step's own work comes
// from its Step object, which the step's entry point (compiled for its
// processor features) makes and hands in:
//   BlockMasks classify(const char* block)
//       the masks of the block at `block`, the blocks given in order (the
//       step keeps a BlockHistory);
//   int64_t storeValues(const char* block, const BlockMasks& m, uint64_t taken, int32_t* out, int64_t left)
//       stores the values of the numbers that end at `taken` (a subset of
//       m.ends, at most `left` of them, none of m.longer) at out, in order,
//       writing nothing past out + left; returns how many;
//   int64_t storeLongValues(const char* block, const BlockMasks& m, uint64_t taken, int32_t* out, int64_t left)
//       the same where some are longer: takes the numbers of `taken` in
//       order up to the first of more than kLongestNumber digits or out of
//       range, and returns how many it took (all, where there is none such);
//   void storeFound(const char* block, int offset, const BlockMasks& m, uint64_t taken, int32_t*& values,
//                   uint32_t*& spans)
//       the same for the scan ahead: the values and spans (as scanNumbersPlain
//       gives them; `offset` is the block's distance from the scan's start)
//       at values and spans, writing no further than the step's scanRoom
//       allows; moves both past what it stored.
// The frames are always inlined, so that the whole loop is compiled for the
// step's features and the step's work is inlined into it.

// parseBlocksPlain with the step: from p into dst, at most `room` numbers,
// while a whole block is readable before `limit`. Leaves p right after the
// last number taken; writes nothing past dst + room.
//
// Blocks of short numbers and blocks with longer ones each have a loop of
// their own, which goes on while the blocks are of its kind and hands the
// next block, classified, to the other: the short numbers' loop then keeps
// its values in registers that the long path would otherwise take.
template <typename Step>
[[gnu::always_inline]] inline int64_t parseBlocksWith(Step& step, const char*& p, const char* limit, int32_t* dst,
                                                      int64_t room) {
    const char* block = p;
    const char* last = p;  // after the last number taken
    int64_t done = 0;
    if (limit - block < kScanBlockBytes) return 0;
    BlockMasks m = step.classify(block);
    Taken taken = takenEnds(m.ends, m.bad, room);
    // Whether the run goes on to the next block; if so, that block is
    // classified.
    bool more = true;
    while (more) {
        if ((taken.ends & m.longer) == 0) {
            do {
                if (taken.ends != 0) last = afterLast(block, taken.ends);
                done += step.storeValues(block, m, taken.ends, dst + done, room - done);
                block += kScanBlockBytes;
                more = !taken.full && m.bad == 0 && limit - block >= kScanBlockBytes;
                if (!more) break;
                m = step.classify(block);
                taken = takenEnds(m.ends, m.bad, room - done);
            } while ((taken.ends & m.longer) == 0);
        } else {
            do {
                const int64_t took = step.storeLongValues(block, m, taken.ends, dst + done, room - done);
                if (took < countEnds(taken.ends)) {
                    // A number it does not take: the step ends before it.
                    taken.ends = firstEnds(taken.ends, took);
                    taken.full = true;
                }
                if (taken.ends != 0) last = afterLast(block, taken.ends);
                done += took;
                block += kScanBlockBytes;
                more = !taken.full && m.bad == 0 && limit - block >= kScanBlockBytes;
                if (!more) break;
                m = step.classify(block);
                taken = takenEnds(m.ends, m.bad, room - done);
            } while ((taken.ends & m.longer) != 0);
        }
    }
    p = last;
    return done;
}

// scanNumbersPlain with the step, for the `count` blocks from p. Returns how
// many numbers it found.
template <typename Step>
[[gnu::always_inline]] inline int scanNumbersWith(Step& step, const char* p, int count, int32_t* values,
                                                  uint32_t* spans) {
    int32_t* value = values;
    uint32_t* span = spans;
    for (int b = 0; b < count; ++b) {
        const char* block = p + kScanBlockBytes * b;
        const BlockMasks m = step.classify(block);
        step.storeFound(block, static_cast<int>(kScanBlockBytes) * b, m, m.ends & ~m.longer, value, span);
    }
    return static_cast<int>(value - values);
}

#endif

}  // namespace genref::blocks
