// Parsing short numbers a 64-byte block (kScanBlockBytes) at a time with
// AVX2 (x86-64 only): the idea of the AVX-512 block step
// (number_scan_avx512.h) without its mask registers and compress stores.
// The masks, what they carry from block to block, the loops over the blocks
// and the definition byte by byte are the two steps' own in block_steps.h;
// this step supplies its way to the masks and to the values.
//
// White space is found by a table lookup on each byte's low nibble
// (spaceBytes32), and the values are made and packed a group of eight bytes
// at a time (eight groups to a block):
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
//     the last number (all eight where a group has none): the scan ahead's
//     arrays have room for that (scanRoom), and storeValues puts a block
//     through a small buffer where the caller's room ends within its reach
//     (kBlockReach).
//
// A block with a number of five to ten digits takes the long path instead,
// eight numbers at a time:
//   - the sixteen bytes before each number's end are loaded into a 128-bit
//     lane, two numbers to a vector; the bytes from which the digits run on
//     to the lane's end (four shifts and ands) are the number's digits, and
//     the others are cleared;
//   - multiply-adds weight them in pairs (10, 1), then quads (100, 1), and,
//     packed to 16 bits two vectors into one, eights (10000, 1): each number
//     is then its first eight digits and its last eight, joined in a 64-bit
//     lane as first * 10^8 + last;
//   - the 64-bit magnitudes are checked against the 32-bit range, their low
//     halves packed in order and negated where the minus mask says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "block_steps.h"
#include "common/cpu_features.h"
#include "white_space.h"

#if GENREF_X86

#include <immintrin.h>

#include <cstring>

namespace genref::avx2 {

// Bytes that the step reads before its start: the long path's window of a
// number that ends right after the start's first byte begins this far
// before it (and a group's shuffle takes its bytes from the sixteen that
// begin eight bytes before the group). What they hold is discarded.
inline constexpr std::ptrdiff_t kLookBehind = 16;

// The bytes before a number's end that the long path loads.
inline constexpr std::ptrdiff_t kLongWindow = 16;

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

// --- The long path -------------------------------------------------------------

// The vectors of the long path, made once per call.
struct LongConstants {
    __m256i zero;            // '0' in every byte
    __m256i nine;            // 9 in every byte
    __m256i ones;            // every bit set
    __m256i tenOne;          // bytes 10, 1, ...: digit pairs
    __m256i hundredOne;      // words 100, 1, ...: quads
    __m256i tenThousandOne;  // words 10000, 1, ...: eights
    __m256i hundredMillion;  // 10^8 in each 64-bit lane
    __m256i int32Max;        // 2^31 - 1 in each 64-bit lane
    __m256i int32Min;        // 2^31 in each 64-bit lane: the magnitude of the most negative value
    __m256i laneBits;        // 1, 2, 4, ... 128 in the eight 32-bit lanes
    GENREF_TARGET_AVX2_SCAN LongConstants()
        : zero(_mm256_set1_epi8('0')),
          nine(_mm256_set1_epi8(9)),
          ones(_mm256_set1_epi8(-1)),
          tenOne(_mm256_set1_epi16(0x010A)),
          hundredOne(_mm256_set1_epi32(0x00010064)),
          tenThousandOne(_mm256_set1_epi32(0x00012710)),
          hundredMillion(_mm256_set1_epi64x(100000000)),
          int32Max(_mm256_set1_epi64x(2147483647)),
          int32Min(_mm256_set1_epi64x(2147483648)),
          laneBits(_mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)) {}
};

// The window of each of two numbers, whose ends are `low` and `high` bytes
// into the block: the kLongWindow bytes before the end, in the vector's low
// and high lane.
GENREF_TARGET_AVX2_SCAN inline __m256i windowPair(const char* block, unsigned low, unsigned high) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + low - kLongWindow));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + high - kLongWindow));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// The quads of the two numbers of a pair of windows: in each lane, four
// 32-bit values of four digits each, the first digits first. Sets the bits
// of `run` where the digits run on from that byte to the lane's end.
GENREF_TARGET_AVX2_SCAN inline __m256i pairQuads(__m256i window, const LongConstants& c, uint32_t& run) {
    const __m256i digits = _mm256_sub_epi8(window, c.zero);
    __m256i kept = _mm256_cmpeq_epi8(_mm256_min_epu8(digits, c.nine), digits);
    // Each byte and'ed with the 1, 2, 4 and 8 after it in the lane (ones
    // past its end).
    kept = _mm256_and_si256(kept, _mm256_alignr_epi8(c.ones, kept, 1));
    kept = _mm256_and_si256(kept, _mm256_alignr_epi8(c.ones, kept, 2));
    kept = _mm256_and_si256(kept, _mm256_alignr_epi8(c.ones, kept, 4));
    kept = _mm256_and_si256(kept, _mm256_alignr_epi8(c.ones, kept, 8));
    run = static_cast<uint32_t>(_mm256_movemask_epi8(kept));
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_and_si256(digits, kept), c.tenOne);
    return _mm256_madd_epi16(pairs, c.hundredOne);
}

// The magnitudes of four numbers in 64-bit lanes, from the quads of the
// pairs (first, third) and (second, fourth).
GENREF_TARGET_AVX2_SCAN inline __m256i fourMagnitudes(__m256i oddQuads, __m256i evenQuads, const LongConstants& c) {
    // Per lane: the first eight digits and the last eight of each number.
    const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(oddQuads, evenQuads), c.tenThousandOne);
    return _mm256_add_epi64(_mm256_mul_epu32(eights, c.hundredMillion), _mm256_srli_epi64(eights, 32));
}

// Of four magnitudes, one bit each: above 2^31 - 1, and equal to 2^31.
GENREF_TARGET_AVX2_SCAN inline unsigned fourAbove(__m256i magnitudes, const LongConstants& c) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(magnitudes, c.int32Max))));
}
GENREF_TARGET_AVX2_SCAN inline unsigned fourAtMin(__m256i magnitudes, const LongConstants& c) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(magnitudes, c.int32Min))));
}

// The eight numbers' values in order: the low halves of the magnitudes,
// negated where the eight bits of `negative` say so.
GENREF_TARGET_AVX2_SCAN inline __m256i eightValues(__m256i first, __m256i second, unsigned negative,
                                                   const LongConstants& c) {
    const __m256i low = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i inOrder = _mm256_permute4x64_epi64(low, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i minus =
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(negative)), c.laneBits), c.laneBits);
    return _mm256_sub_epi32(_mm256_xor_si256(inOrder, minus), minus);
}

// Of the runs of the four pairs of a group of eight (first and third,
// second and fourth, fifth and seventh, sixth and eighth numbers), which
// numbers have more than kLongestNumber digits: the byte of the lane where an
// eleventh digit would stand, bit 5 of each lane's sixteen.
GENREF_TARGET_AVX2_SCAN inline unsigned tooManyDigits(const uint32_t (&runs)[4]) {
    constexpr uint32_t kEleventh = uint32_t{1} << (kLongWindow - blocks::kLongestNumber - 1);
    constexpr uint32_t kBoth = kEleventh | kEleventh << 16;
    if (((runs[0] | runs[1] | runs[2] | runs[3]) & kBoth) == 0) return 0;
    unsigned bits = 0;
    for (unsigned pair = 0; pair < 4; ++pair) {
        const unsigned first = (pair & 1) + 4 * (pair >> 1);  // the pair's number in the low lane
        if ((runs[pair] & kEleventh) != 0) bits |= 1u << first;
        if ((runs[pair] & (kEleventh << 16)) != 0) bits |= 1u << (first + 2);
    }
    return bits;
}

// The step, for the frames of block_steps.h: the masks' history and the
// constant vectors, made once per call.
class Step {
public:
    GENREF_TARGET_AVX2_SCAN Step() {}

    GENREF_TARGET_AVX2_SCAN blocks::BlockMasks classify(const char* block) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const __m256i minusChar = _mm256_set1_epi8('-');
        return history_.next(bits64(spaceBytes32(low), spaceBytes32(high)),
                             bits64(digitBytes32(low), digitBytes32(high)),
                             bits64(_mm256_cmpeq_epi8(low, minusChar), _mm256_cmpeq_epi8(high, minusChar)));
    }

    // Every group's values stored, writing up to kBlockReach values; where
    // fewer than that are left, through a buffer. (The `inline` here and on
    // storeGroups is the hint clang needs to put them into the frame's loop,
    // as GCC does anyway.)
    GENREF_TARGET_AVX2_SCAN inline int64_t storeValues(const char* block, const blocks::BlockMasks& m, uint64_t taken,
                                                       int32_t* out, int64_t left) const {
        if (left >= kBlockReach) return storeGroups(block, m, taken, out);
        return storeThroughSpill(block, m, taken, out);
    }

    // All eight lanes of each group of eight numbers stored, writing up to
    // the count rounded up to eight; where fewer than that are left, through
    // a buffer.
    GENREF_TARGET_AVX2_SCAN inline int64_t storeLongValues(const char* block, const blocks::BlockMasks& m,
                                                           uint64_t taken, int32_t* out, int64_t left) const {
        const int64_t count = blocks::countEnds(taken);
        if (left >= ((count + 7) & ~int64_t{7})) return storeLongGroups(block, m, taken, out);
        return storeLongThroughSpill(block, m, taken, out);
    }

    GENREF_TARGET_AVX2_SCAN void storeFound(const char* block, int offset, const blocks::BlockMasks& m, uint64_t taken,
                                            int32_t*& value, uint32_t*& span) const {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        for (int g = 0; g < kGroups; ++g) {
            const int shift = kGroupBytes * g;
            const auto chosen = static_cast<unsigned>(taken >> shift) & 0xFFu;
            const GroupDigits digits = groupDigits(block + shift, c_);
            const __m256i weights = signedWeights(m.negative, shift);
            // The length: the digits the run keeps (a 1 in each of their
            // bytes, summed by two multiply-adds), and one for a minus (a
            // negative weight).
            const __m256i kept = _mm256_and_si256(digits.run, c_.byteOnes);
            const __m256i length =
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(kept, c_.byteOnes), c_.wordOnes),
                                 _mm256_srli_epi32(weights, 31));
            const __m256i at = _mm256_add_epi32(lane, _mm256_set1_epi32(offset + shift));
            const __m256i order = packOrder(chosen);
            value = storePacked(groupValues(digits, weights, c_), order, chosen, value);
            span = storePacked(_mm256_add_epi32(at, _mm256_slli_epi32(length, 16)), order, chosen, span);
        }
    }

private:
    // The values of the numbers of `taken`, in order, at out, all eight
    // lanes of each group stored; returns how many numbers.
    GENREF_TARGET_AVX2_SCAN inline int64_t storeGroups(const char* block, const blocks::BlockMasks& m, uint64_t taken,
                                                       int32_t* out) const {
        int32_t* o = out;
        for (int g = 0; g < kGroups; ++g) {
            const int shift = kGroupBytes * g;
            const auto chosen = static_cast<unsigned>(taken >> shift) & 0xFFu;
            const __m256i values = groupValues(groupDigits(block + shift, c_), signedWeights(m.negative, shift), c_);
            o = storePacked(values, packOrder(chosen), chosen, o);
        }
        return o - out;
    }

    // The last numbers of the room: stored through a buffer, so that the
    // lanes after them land there. At most once a run: kept out of the loop.
    [[gnu::noinline]] GENREF_TARGET_AVX2_SCAN int64_t storeThroughSpill(const char* block, const blocks::BlockMasks& m,
                                                                        uint64_t taken, int32_t* out) const {
        int32_t spill[kBlockReach];
        const int64_t n = storeGroups(block, m, taken, spill);
        std::memcpy(out, spill, static_cast<std::size_t>(n) * sizeof(int32_t));
        return n;
    }

    // The numbers of `taken`, eight at a time, up to the first it does not
    // take (more than ten digits, out of range); all eight lanes of each
    // group stored at out. Returns how many it took.
    GENREF_TARGET_AVX2_SCAN inline int64_t storeLongGroups(const char* block, const blocks::BlockMasks& m,
                                                           uint64_t taken, int32_t* out) const {
        const int64_t count = blocks::countEnds(taken);
        const uint64_t negative = _pext_u64(m.negative, taken);
        uint64_t rest = taken;
        for (int64_t first = 0; first < count; first += 8) {
            // The ends of the next eight (64 past the last: a window inside
            // the block, whose lane is not stored).
            unsigned at[8];
            for (unsigned& end : at) {
                end = static_cast<unsigned>(_tzcnt_u64(rest));
                rest = _blsr_u64(rest);
            }
            uint32_t runs[4];
            const __m256i q0 = pairQuads(windowPair(block, at[0], at[2]), l_, runs[0]);
            const __m256i q1 = pairQuads(windowPair(block, at[1], at[3]), l_, runs[1]);
            const __m256i q2 = pairQuads(windowPair(block, at[4], at[6]), l_, runs[2]);
            const __m256i q3 = pairQuads(windowPair(block, at[5], at[7]), l_, runs[3]);
            const __m256i low = fourMagnitudes(q0, q1, l_);
            const __m256i high = fourMagnitudes(q2, q3, l_);
            const auto minus = static_cast<unsigned>(negative >> first) & 0xFFu;
            const unsigned above = fourAbove(low, l_) | fourAbove(high, l_) << 4;
            const unsigned atMin = fourAtMin(low, l_) | fourAtMin(high, l_) << 4;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + first), eightValues(low, high, minus, l_));
            // Refused: out of range (2^31 is in range for a negative number
            // only), or more than ten digits.
            unsigned refused = (above & ~atMin) | (atMin & ~minus) | tooManyDigits(runs);
            if (count - first < 8) refused &= (1u << (count - first)) - 1;
            if (refused != 0) return first + static_cast<int64_t>(_tzcnt_u32(refused));
        }
        return count;
    }

    // The last numbers of the room, through a buffer. At most once a run.
    [[gnu::noinline]] GENREF_TARGET_AVX2_SCAN int64_t storeLongThroughSpill(const char* block,
                                                                            const blocks::BlockMasks& m, uint64_t taken,
                                                                            int32_t* out) const {
        int32_t spill[kBlockNumbers];
        const int64_t n = storeLongGroups(block, m, taken, spill);
        std::memcpy(out, spill, static_cast<std::size_t>(n) * sizeof(int32_t));
        return n;
    }

    blocks::BlockHistory history_;
    Constants c_;
    LongConstants l_;
};

// Parses numbers from p into dst, at most `room` of them, while a whole block
// is readable before `limit`; kLookBehind bytes before p must be readable too.
// p must stand where a number may start: after white space, an operator or a
// complete number. Returns the count parsed and leaves p right after the last
// of them. Writes nothing past dst + room.
GENREF_TARGET_AVX2_SCAN inline int64_t parseBlocks(const char*& p, const char* limit, int32_t* dst, int64_t room) {
    Step step;
    return blocks::parseBlocksWith(step, p, limit, dst, room);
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
    Step step;
    return blocks::scanNumbersWith(step, p, blocks, values, spans);
}

}  // namespace genref::avx2

#endif
