// Parsing short numbers a 64-byte block (kScanBlockBytes) at a time with
// AVX2 (x86-64 only): the idea of the AVX-512 block step
// (number_scan_avx512.h) without its mask registers and compress stores.
//
// What stays the same: bit masks, one bit per byte of the block, say where
// the white space, the digits and the minus signs are. From them come the
// bytes that end numbers (white space right after a digit), the numbers that
// carry a minus (a carried addition along each run of digits) and the first
// byte the step does not take. Blocks follow each other at fixed steps: what
// a block needs of the one before is carried in three masks, so one block's
// work does not wait for the last.
//
// What differs: white space is found by a table lookup on each byte's low
// nibble (spaceBytes32), and the values are made and packed a group of eight
// bytes at a time (eight groups to a block):
//   - one byte shuffle puts the four bytes t-4 .. t-1 before every byte t of
//     the group into the 32-bit lane of t. In each lane a digit is kept only
//     where the digits run on from it up to t-1 (two shifts and two ands), so
//     a lane holds exactly the number that ends at t, if one does; two
//     multiply-adds weight its digits 1000, 100, 10 and 1.
//   - the sign: the second multiply-add's weights come from a table indexed
//     by the group's eight bits of the minus mask (kSignedWeights), negative
//     in the lanes of negative numbers.
//   - packing: AVX2 has no compress, so the group's eight bits of numbers to
//     take index a table of lane orders (kPackOrders); one permutation moves
//     those lanes to the front, all eight lanes are stored, and the output
//     advances by their count. A store thus writes up to eight values past
//     the last number (all eight where a group has none): the scan ahead's arrays have room for that
//     (scanRoom), and parseBlocks puts a block through a small buffer where
//     the caller's room ends within its reach (kBlockReach).
//
// Taken, as by the AVX-512 step: tokens of a '-' or nothing followed by one
// to four digits, each ended by white space. Anything else (a longer number,
// a '+', a number followed by something other than white space, any other
// byte) ends the step before that token, which the one-number-at-a-time
// parser then reads. parseBlocksPlain and scanNumbersPlain below say the same
// byte by byte; the tests hold the vector steps to them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "block_steps.h"
#include "common/cpu_features.h"
#include "number_read.h"
#include "white_space.h"

namespace genref::blocks {

// --- The definition, byte by byte --------------------------------------------
// What both block steps (AVX2 here, AVX-512 in number_scan_avx512.h) compute,
// one byte at a time. Bytes before `start` count as white space.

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
    // it; a '-' right after a digit; a fifth digit in a row.
    bool bad(const char* q) const {
        return !(space(q) || digit(q) || minus(q)) || (minus(q - 1) && !digit(q)) || (digit(q - 1) && minus(q)) ||
               (digit(q) && digitsBefore(q) >= 4);
    }
    // The value of the number of `digits` digits that ends right before q.
    int32_t value(const char* q, int digits) const {
        int32_t v = 0;
        for (int i = digits; i >= 1; --i) v = 10 * v + (q[-i] - '0');
        return minus(q - digits - 1) ? -v : v;
    }
};

// parseBlocks, the definition: in each whole block (kScanBlockBytes readable
// before `limit`) from p, takes the numbers that end before the first byte
// where bad() holds, at most `room` in all; stops after the block where that
// byte is. Leaves p right after the last number taken.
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
            dst[done++] = bytes.value(q, bytes.digitsBefore(q));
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

}  // namespace genref::blocks

#if GENREF_X86

#include <immintrin.h>

#include <cstring>

namespace genref::avx2 {

// Bytes that the step reads before its start: a group's shuffle takes its
// bytes from the sixteen that begin this far before the group. (Lanes that
// see them are discarded by the masks.)
inline constexpr std::ptrdiff_t kLookBehind = 8;

// A group: the eight bytes whose numbers one 256-bit vector of 32-bit lanes
// holds.
inline constexpr int kGroupBytes = 8;
inline constexpr int kGroups = static_cast<int>(kScanBlockBytes) / kGroupBytes;

// Numbers that one block takes at most (each is a digit and the white space
// after it), and how far into the output its stores reach at most: eight
// lanes past the numbers of the first seven groups, of which there are at
// most 28.
inline constexpr int kBlockNumbers = static_cast<int>(kScanBlockBytes) / 2;
inline constexpr int64_t kBlockReach = (kScanBlockBytes - kGroupBytes) / 2 + kGroupBytes;

// The order in which a permutation packs a group's chosen lanes: for each
// eight-bit mask, the positions of its set bits from the lowest, then zeros.
constexpr std::array<std::array<uint8_t, 8>, 256> makePackOrders() {
    std::array<std::array<uint8_t, 8>, 256> orders{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (((mask >> lane) & 1) != 0) orders[mask][n++] = static_cast<uint8_t>(lane);
        }
    }
    return orders;
}

alignas(64) inline constexpr std::array<std::array<uint8_t, 8>, 256> kPackOrders = makePackOrders();

// The weights of the second multiply-add, which joins a lane's two pairs of
// digits: for each eight-bit mask of negative numbers, the 16-bit words 100
// and 1 in each lane, or -100 and -1 where the mask's bit is set. (A table
// costs a load; making them from the mask costs four vector instructions.)
constexpr std::array<std::array<int32_t, 8>, 256> makeSignedWeights() {
    constexpr int32_t kPositive = 0x00010064;                      // words 100, 1
    constexpr auto kNegative = static_cast<int32_t>(0xFFFFFF9Cu);  // words -100, -1
    std::array<std::array<int32_t, 8>, 256> weights{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        for (unsigned lane = 0; lane < 8; ++lane)
            weights[mask][lane] = ((mask >> lane) & 1) != 0 ? kNegative : kPositive;
    }
    return weights;
}

alignas(64) inline constexpr std::array<std::array<int32_t, 8>, 256> kSignedWeights = makeSignedWeights();

// What the masks of one block say, bit t standing for byte t.
struct BlockMasks {
    uint64_t ends;      // white space right after a digit: a number ends before it
    uint64_t negative;  // the number ended at t has a minus
    uint64_t tooLong;   // the number ended at t has five digits or more
    uint64_t bad;       // bytes where a token starts that these masks do not describe
};

// The white-space byte, if any, that ends in each low nibble: the blank
// (0x20) for 0, the control spaces \t .. \r for 9 .. 13, and 0 for the rest,
// which no byte with that nibble equals.
constexpr std::array<char, 16> makeSpaceByNibble() {
    std::array<char, 16> table{};
    table[kBlank & 0x0F] = static_cast<char>(kBlank);
    for (unsigned c = kFirstControlSpace; c <= kFirstControlSpace + kControlSpaceSpan; ++c) {
        table[c & 0x0F] = static_cast<char>(c);
    }
    return table;
}

inline constexpr std::array<char, 16> kSpaceByNibble = makeSpaceByNibble();
static_assert((kBlank & 0x0F) == 0 && kFirstControlSpace + kControlSpaceSpan < 16,
              "the blank and the control spaces have different low nibbles");

// 0xFF where the byte is white space, 0 elsewhere: isSpace as one lookup
// and one comparison. A byte is white space exactly where it equals the
// table's entry for its low nibble; the shuffle gives 0 for bytes from
// 0x80 on, which no such byte equals either. (The tests check every byte.)
GENREF_TARGET_AVX2_SCAN inline __m256i spaceBytes32(__m256i bytes) {
    const __m256i table =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpaceByNibble.data())));
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

// 0xFF where the byte is a digit, 0 elsewhere.

GENREF_TARGET_AVX2_SCAN inline __m256i digitBytes32(__m256i bytes) {
    const __m256i values = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values);
}

// The 64 bits of two byte masks, the first for the block's low half.
GENREF_TARGET_AVX2_SCAN inline uint64_t bits64(__m256i low, __m256i high) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// Classifies blocks one after the other, carrying what a block needs of the
// one before. The bytes before the first block count as white space.
class Classifier {
public:
    GENREF_TARGET_AVX2_SCAN BlockMasks next(const char* block) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const __m256i minusChar = _mm256_set1_epi8('-');
        const uint64_t space = bits64(spaceBytes32(low), spaceBytes32(high));
        const uint64_t digit = bits64(digitBytes32(low), digitBytes32(high));
        const uint64_t minus = bits64(_mm256_cmpeq_epi8(low, minusChar), _mm256_cmpeq_epi8(high, minusChar));
        BlockMasks m;
        const uint64_t digit1 = history_.digitBack(digit, 1);
        const uint64_t digits4 = digit1 & history_.digitBack(digit, 2) & history_.digitBack(digit, 3) &
                                 history_.digitBack(digit, 4);  // the four bytes before t are digits
        m.ends = space & digit1;
        m.tooLong = digits4 & history_.digitBack(digit, 5);
        // Other bytes, a '-' without a digit after it, a '-' right after a
        // digit, a fifth digit in a row.
        m.bad =
            ~(space | digit | minus) | (history_.minusBack(minus, 1) & ~digit) | (digit1 & minus) | (digit & digits4);
        m.negative = history_.negativesThenNext(m.ends, digit, minus);
        return m;
    }

private:
    blocks::BlockHistory history_;
};

// The vectors every group uses, made once per call.
struct Constants {
    __m256i windows;   // the shuffle: lane k gets the bytes k-4 .. k-1 of the group
    __m256i zero;      // '0' in every byte
    __m256i nine;      // 9 in every byte
    __m256i tenOne;    // bytes 10, 1, 10, 1, ...: digit pairs
    __m256i byteOnes;  // 1 in every byte
    __m256i wordOnes;  // 1 in every 16-bit word
    GENREF_TARGET_AVX2_SCAN Constants()
        // The shuffle's source is the 16 bytes from the group's byte -8 in
        // both halves: lane k, byte j (0..3) takes source byte k + 4 + j.
        : windows(_mm256_setr_epi8(4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10, 8, 9, 10, 11, 9, 10, 11, 12, 10, 11,
                                   12, 13, 11, 12, 13, 14)),
          zero(_mm256_set1_epi8('0')),
          nine(_mm256_set1_epi8(9)),
          tenOne(_mm256_set1_epi16(0x010A)),
          byteOnes(_mm256_set1_epi8(1)),
          wordOnes(_mm256_set1_epi16(1)) {}
};

// The group of eight bytes at `group`, each byte t with the four bytes before
// it in its lane: their digit values (bytes - '0', little-endian: t-4 in the
// lane's lowest byte), and 0xFF in the bytes from which the digits run on up
// to t-1.
struct GroupDigits {
    __m256i digits;
    __m256i run;
};

GENREF_TARGET_AVX2_SCAN inline GroupDigits groupDigits(const char* group, const Constants& c) {
    const __m256i source = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group - 8)));
    const __m256i digits = _mm256_sub_epi8(_mm256_shuffle_epi8(source, c.windows), c.zero);
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digits, c.nine), digits);
    // Each byte and'ed with the ones above it in the lane: the arithmetic
    // shifts bring in the top byte's own mask.
    __m256i run = _mm256_and_si256(isDigit, _mm256_srai_epi32(isDigit, 8));
    run = _mm256_and_si256(run, _mm256_srai_epi32(run, 16));
    return {digits, run};
}

// The weights that join the pairs of digits, for the group's eight bits of
// the negative mask.
GENREF_TARGET_AVX2_SCAN inline __m256i signedWeights(uint64_t negative, int shift) {
    const auto mask = static_cast<unsigned>(negative >> shift) & 0xFFu;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kSignedWeights[mask].data()));
}

// The value of the number ending at each byte of the group (garbage in the
// lanes where none ends), signed by the weights.
GENREF_TARGET_AVX2_SCAN inline __m256i groupValues(const GroupDigits& g, __m256i weights, const Constants& c) {
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_and_si256(g.digits, g.run), c.tenOne);
    return _mm256_madd_epi16(pairs, weights);
}

// The permutation that packs the lanes chosen by the eight bits of `chosen`.
GENREF_TARGET_AVX2_SCAN inline __m256i packOrder(unsigned chosen) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackOrders[chosen].data())));
}

// Stores all eight lanes of `v` at out, those that `order` (made for
// `chosen`) puts first leading; returns the position after the chosen ones.
// Up to eight lanes past that position are written.
template <typename T>
GENREF_TARGET_AVX2_SCAN inline T* storePacked(__m256i v, __m256i order, unsigned chosen, T* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, order));
    return out + _mm_popcnt_u32(chosen);
}

// Stores the values of the numbers of `taken` (a block's ends) in the block
// at `block`, in order, at out, writing up to kBlockReach values; returns
// how many numbers.
GENREF_TARGET_AVX2_SCAN inline int64_t storeBlock(const char* block, const BlockMasks& m, uint64_t taken,
                                                  const Constants& c, int32_t* out) {
    int32_t* o = out;
    for (int g = 0; g < kGroups; ++g) {
        const int shift = kGroupBytes * g;
        const auto chosen = static_cast<unsigned>(taken >> shift) & 0xFFu;
        const __m256i values = groupValues(groupDigits(block + shift, c), signedWeights(m.negative, shift), c);
        o = storePacked(values, packOrder(chosen), chosen, o);
    }
    return o - out;
}

// Parses numbers from p into dst, at most `room` of them, while a whole block
// is readable before `limit`; kLookBehind bytes before p must be readable too.
// p must stand where a number may start: after white space, an operator or a
// complete number. Returns the count parsed and leaves p right after the last
// of them. Writes nothing past dst + room.
GENREF_TARGET_AVX2_SCAN inline int64_t parseBlocks(const char*& p, const char* limit, int32_t* dst, int64_t room) {
    const Constants c;
    Classifier classifier;
    const char* block = p;
    const char* last = p;  // after the last number taken
    int64_t done = 0;
    while (limit - block >= kScanBlockBytes) {
        const BlockMasks m = classifier.next(block);
        const auto [taken, full] = blocks::takenEnds(m.ends, m.bad, room - done);
        if (taken != 0) last = blocks::afterLast(block, taken);
        if (room - done >= kBlockReach) {
            done += storeBlock(block, m, taken, c, dst + done);
        } else {
            // The last few numbers of the room: through a buffer, so that the
            // lanes after them land there.
            int32_t spill[kBlockReach];
            const int64_t n = storeBlock(block, m, taken, c, spill);
            std::memcpy(dst + done, spill, static_cast<std::size_t>(n) * sizeof(int32_t));
            done += n;
        }
        if (full || m.bad != 0) break;
        block += kScanBlockBytes;
    }
    p = last;
    return done;
}

// Room a scan of `blocks` blocks needs in its two arrays: a number to every
// two bytes, and the eight lanes a last store may write past them.
inline constexpr int scanRoom(int blocks) { return kBlockNumbers * blocks + kGroupBytes; }

// scanNumbersPlain with vectors: every number of up to four digits, with or
// without a '-', that white space ends in the `blocks` 64-byte blocks from p
// (all readable, and kLookBehind bytes before p; the byte before p counts as
// white space), whatever else stands between them. For each, in order: its
// value, and its span: the offset from p of the byte after it, plus its
// length in bytes times 65536. Returns how many; writes up to scanRoom(blocks)
// entries.
GENREF_TARGET_AVX2_SCAN inline int scanNumbers(const char* p, int blocks, int32_t* values, uint32_t* spans) {
    const Constants c;
    Classifier classifier;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t* value = values;
    uint32_t* span = spans;
    for (int b = 0; b < blocks; ++b) {
        const char* block = p + kScanBlockBytes * b;
        const BlockMasks m = classifier.next(block);
        const uint64_t taken = m.ends & ~m.tooLong;
        for (int g = 0; g < kGroups; ++g) {
            const int shift = kGroupBytes * g;
            const auto chosen = static_cast<unsigned>(taken >> shift) & 0xFFu;
            const GroupDigits digits = groupDigits(block + shift, c);
            const __m256i weights = signedWeights(m.negative, shift);
            // The length: the digits the run keeps (a 1 in each of their
            // bytes, summed by two multiply-adds), and one for a minus (a
            // negative weight).
            const __m256i kept = _mm256_and_si256(digits.run, c.byteOnes);
            const __m256i length = _mm256_add_epi32(
                _mm256_madd_epi16(_mm256_maddubs_epi16(kept, c.byteOnes), c.wordOnes), _mm256_srli_epi32(weights, 31));
            const __m256i offset =
                _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(kScanBlockBytes) * b + shift));
            const __m256i order = packOrder(chosen);
            value = storePacked(groupValues(digits, weights, c), order, chosen, value);
            span = storePacked(_mm256_add_epi32(offset, _mm256_slli_epi32(length, 16)), order, chosen, span);
        }
    }
    return static_cast<int>(value - values);
}

}  // namespace genref::avx2

#endif
