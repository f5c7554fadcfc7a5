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

    blocks::BlockHistory history_;
    Constants c_;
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
