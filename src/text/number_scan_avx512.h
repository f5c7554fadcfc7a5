// Parsing short numbers a 64-byte block (kScanBlockBytes) at a time with
// AVX-512 (x86-64 only). The masks, what they carry from block to block, the
// loops over the blocks and the definition byte by byte are the two block
// steps' own in block_steps.h; this step supplies its way to the masks and
// to the values.
//
// The masks come from three comparisons of all 64 bytes at once, straight
// into mask registers. The value of the number ended at byte t is a sum over
// the bytes t-1, t-2, t-3, t-4 (weights 1, 10, 100, 1000, each taken only
// while the digits run back that far), computed for all 32 bytes of half a
// block at once in 16-bit lanes; the lanes where numbers end are packed
// together by compress stores, which write exactly those lanes. There is no
// loop over the numbers and no branch on their lengths.
//
// A block with a number of five to ten digits takes the long path instead,
// eight numbers at a time: the sixteen bytes before each number's end in a
// 128-bit lane, four numbers to a vector, their order reversed so that the
// last digit comes first; the digit mask of a lane then runs from its lowest
// bit, and one addition finds where the run stops. Multiply-adds weight the
// digits in pairs, quads and eights, each number's first eight digits and
// its last eight are joined in a 64-bit lane, checked against the 32-bit
// range, negated under the minus mask and stored, narrowed to 32 bits, by a
// masked store that writes only the numbers taken.
#pragma once

#include "common/cpu_features.h"

#if GENREF_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "block_steps.h"
#include "white_space.h"

namespace genref::avx512 {

// Bytes that the step reads before its start (they feed lanes that the masks
// then discard): the long path's window of a number that ends right after
// the start's first byte begins this far before it.
inline constexpr std::ptrdiff_t kLookBehind = 16;

// The bytes before a number's end that the long path loads.
inline constexpr std::ptrdiff_t kLongWindow = 16;

// The 32 bytes at p widened to 16-bit lanes.
GENREF_TARGET_AVX512_SCAN inline __m512i wordLanes(const char* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

struct Weights {
    __m512i zero, ten, hundred, thousand;
    GENREF_TARGET_AVX512_SCAN Weights()
        : zero(_mm512_set1_epi16('0')),
          ten(_mm512_set1_epi16(10)),
          hundred(_mm512_set1_epi16(100)),
          thousand(_mm512_set1_epi16(1000)) {
        // Keeps the compiler from turning the multiplications into longer
        // runs of shifts and adds.
        __asm__("" : "+v"(ten), "+v"(hundred), "+v"(thousand));
    }
};

// The value of the number ended at every byte t of the half block at `base`
// (bits shift..shift+31 of the masks), as two vectors of 16 32-bit lanes;
// lanes where no number ends hold garbage.
struct HalfValues {
    __m512i low, high;
};

GENREF_TARGET_AVX512_SCAN inline HalfValues halfValues(const char* base, const Weights& w, const blocks::BlockMasks& m,
                                                       int shift) {
    const auto with10 = static_cast<__mmask32>(m.with10 >> shift);
    const auto with100 = static_cast<__mmask32>(m.with100 >> shift);
    const auto with1000 = static_cast<__mmask32>(m.with1000 >> shift);
    const auto negative = static_cast<__mmask32>(m.negative >> shift);
    __m512i value = _mm512_sub_epi16(wordLanes(base - 1), w.zero);
    value = _mm512_mask_add_epi16(value, with10, value,
                                  _mm512_mullo_epi16(_mm512_sub_epi16(wordLanes(base - 2), w.zero), w.ten));
    value = _mm512_mask_add_epi16(value, with100, value,
                                  _mm512_mullo_epi16(_mm512_sub_epi16(wordLanes(base - 3), w.zero), w.hundred));
    value = _mm512_mask_add_epi16(value, with1000, value,
                                  _mm512_mullo_epi16(_mm512_sub_epi16(wordLanes(base - 4), w.zero), w.thousand));
    value = _mm512_mask_sub_epi16(value, negative, _mm512_setzero_si512(), value);
    // (The zero-masked forms keep GCC 12 from warning about the undefined
    // vectors that the plain forms start from.)
    return {_mm512_maskz_cvtepi16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, value, 0)),
            _mm512_maskz_cvtepi16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, value, 1))};
}

// Stores the lanes of `v` chosen by the set bits of `chosen` to dst, in
// order; returns how many.
GENREF_TARGET_AVX512_SCAN inline int storeChosen(const HalfValues& v, uint32_t chosen, int32_t* dst) {
    const auto low = static_cast<__mmask16>(chosen);
    _mm512_mask_compressstoreu_epi32(dst, low, v.low);
    _mm512_mask_compressstoreu_epi32(dst + __builtin_popcount(low), static_cast<__mmask16>(chosen >> 16), v.high);
    return __builtin_popcount(chosen);
}

// --- The long path -------------------------------------------------------------

// The vectors of the long path, made once per call.
struct LongConstants {
    __m512i reverse;         // the shuffle that reverses each lane's sixteen bytes
    __m512i zero;            // '0' in every byte
    __m512i nine;            // 9 in every byte
    __m512i oneTen;          // bytes 1, 10, ...: digit pairs, the last digit first
    __m512i oneHundred;      // words 1, 100, ...: quads
    __m512i oneTenThousand;  // words 1, 10000, ...: eights
    __m512i hundredMillion;  // 10^8 in each 64-bit lane
    __m512i lowHalves;       // the low 32 bits of each 64-bit lane
    __m512i int32Max;        // 2^31 - 1 in each 64-bit lane
    __m512i one;             // 1 in each 64-bit lane
    GENREF_TARGET_AVX512_SCAN LongConstants()
        : reverse(_mm512_maskz_broadcast_i32x4(0xFFFF,
                                               _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0))),
          zero(_mm512_set1_epi8('0')),
          nine(_mm512_set1_epi8(9)),
          oneTen(_mm512_set1_epi16(0x0A01)),
          oneHundred(_mm512_set1_epi32(0x00640001)),
          oneTenThousand(_mm512_set1_epi32(0x27100001)),
          hundredMillion(_mm512_set1_epi64(100000000)),
          lowHalves(_mm512_set1_epi64(0xFFFFFFFF)),
          int32Max(_mm512_set1_epi64(2147483647)),
          one(_mm512_set1_epi64(1)) {}
};

// Four numbers' windows, one to each lane: the kLongWindow bytes before
// each end (given as the byte after it, counted from the block's start).
GENREF_TARGET_AVX512_SCAN inline __m512i fourWindows(const char* block, unsigned a, unsigned b, unsigned c,
                                                     unsigned d) {
    const auto window = [block](unsigned end) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + end - kLongWindow));
    };
    __m512i v = _mm512_castsi128_si512(window(a));
    v = _mm512_inserti32x4(v, window(b), 1);
    v = _mm512_inserti32x4(v, window(c), 2);
    return _mm512_inserti32x4(v, window(d), 3);
}

// Each 16-bit lane's bits from the lowest up to the first clear one: the
// digits that run back from a number's end. (Bit 15 left out, so that no sum
// carries into the next lane: a run that long has too many digits anyway.)
inline uint64_t runsFromLowest(uint64_t digits) {
    const uint64_t below = digits & 0x7FFF7FFF7FFF7FFFull;
    return below & ~(below + 0x0001000100010001ull);
}

// The quads of four numbers' windows: in each lane, four 32-bit values of
// four digits each, the last digits first. Sets `run` to the digits' bits
// (runsFromLowest: bit i of a lane's sixteen is the digit i places before
// the end).
GENREF_TARGET_AVX512_SCAN inline __m512i fourQuads(__m512i windows, const LongConstants& c, uint64_t& run) {
    const __m512i digits = _mm512_sub_epi8(_mm512_shuffle_epi8(windows, c.reverse), c.zero);
    run = runsFromLowest(_cvtmask64_u64(_mm512_cmple_epu8_mask(digits, c.nine)));
    const __m512i pairs = _mm512_maddubs_epi16(_mm512_maskz_mov_epi8(_cvtu64_mask64(run), digits), c.oneTen);
    return _mm512_madd_epi16(pairs, c.oneHundred);
}

// Of two vectors' runs, the numbers with more than kLongestNumber digits,
// the first vector's numbers being the even ones.
GENREF_TARGET_AVX512_SCAN inline unsigned tooManyDigits(uint64_t evenRuns, uint64_t oddRuns) {
    constexpr uint64_t kEleventh = 0x0001000100010001ull << blocks::kLongestNumber;
    if (((evenRuns | oddRuns) & kEleventh) == 0) return 0;
    return static_cast<unsigned>(_pdep_u64(_pext_u64(evenRuns, kEleventh), 0x55) |
                                 _pdep_u64(_pext_u64(oddRuns, kEleventh), 0xAA));
}

// The step, for the frames of block_steps.h: the masks' history and the
// weights, made once per call.
class Step {
public:
    GENREF_TARGET_AVX512_SCAN Step() {}

    GENREF_TARGET_AVX512_SCAN blocks::BlockMasks classify(const char* block) {
        const __m512i bytes = _mm512_loadu_si512(block);
        // isSpace for 64 bytes, as white_space.h explains it.
        const uint64_t space =
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(kBlank))) |
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(kFirstControlSpace))),
                                   _mm512_set1_epi8(static_cast<char>(kControlSpaceSpan)));
        const uint64_t digit =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
        const uint64_t minus = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
        return history_.next(space, digit, minus);
    }

    // The compress stores write only the numbers' lanes: never past
    // out + left.
    GENREF_TARGET_AVX512_SCAN int64_t storeValues(const char* block, const blocks::BlockMasks& m, uint64_t taken,
                                                  int32_t* out, int64_t /*left*/) const {
        const int low = storeChosen(halfValues(block, w_, m, 0), static_cast<uint32_t>(taken), out);
        return low + storeChosen(halfValues(block + 32, w_, m, 32), static_cast<uint32_t>(taken >> 32), out + low);
    }

    // The numbers of `taken`, eight at a time, up to the first it does not
    // take (more than ten digits, out of range). The masked stores write
    // only the numbers taken: never past out + left.
    GENREF_TARGET_AVX512_SCAN int64_t storeLongValues(const char* block, const blocks::BlockMasks& m, uint64_t taken,
                                                      int32_t* out, int64_t /*left*/) const {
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
            uint64_t evenRuns = 0;
            uint64_t oddRuns = 0;
            const __m512i even = fourQuads(fourWindows(block, at[0], at[2], at[4], at[6]), l_, evenRuns);
            const __m512i odd = fourQuads(fourWindows(block, at[1], at[3], at[5], at[7]), l_, oddRuns);
            // Per lane: the last eight digits and the first eight of an even
            // number, then of the odd one after it: the eight numbers in
            // order, one to each 64-bit lane.
            const __m512i eights = _mm512_madd_epi16(_mm512_packus_epi32(even, odd), l_.oneTenThousand);
            // (The zero-masked forms, here and below, keep GCC 12 from
            // warning about the undefined vectors that the plain forms start
            // from.)
            const __m512i magnitude = _mm512_add_epi64(
                _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, eights, 32), l_.hundredMillion),
                _mm512_and_si512(eights, l_.lowHalves));
            const auto minus = static_cast<__mmask8>(negative >> first);
            // 2^31 is in range for a negative number only.
            const __m512i limit = _mm512_mask_add_epi64(l_.int32Max, minus, l_.int32Max, l_.one);
            const auto wanted = static_cast<__mmask8>(count - first < 8 ? (1u << (count - first)) - 1 : 0xFFu);
            const unsigned refused =
                (static_cast<unsigned>(_mm512_cmpgt_epu64_mask(magnitude, limit)) | tooManyDigits(evenRuns, oddRuns)) &
                wanted;
            const __m512i value = _mm512_mask_sub_epi64(magnitude, minus, _mm512_setzero_si512(), magnitude);
            _mm512_mask_storeu_epi32(out + first, wanted,
                                     _mm512_castsi256_si512(_mm512_maskz_cvtepi64_epi32(0xFF, value)));
            if (refused != 0) return first + static_cast<int64_t>(_tzcnt_u32(refused));
        }
        return count;
    }

    GENREF_TARGET_AVX512_SCAN void storeFound(const char* block, int offset, const blocks::BlockMasks& m,
                                              uint64_t taken, int32_t*& values, uint32_t*& spans) const {
        const int found = static_cast<int>(storeValues(block, m, taken, values, 0));
        // Spans, 16 bytes at a time: the offset, then one length unit per
        // digit and for the minus.
        const __m512i lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        const __m512i one = _mm512_set1_epi32(1 << 16);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const int shift = 16 * quarter;
            const auto chosen = static_cast<__mmask16>(taken >> shift);
            if (chosen == 0) continue;
            __m512i span = _mm512_add_epi32(lane, _mm512_set1_epi32((1 << 16) + offset + shift));
            span = _mm512_mask_add_epi32(span, static_cast<__mmask16>(m.with10 >> shift), span, one);
            span = _mm512_mask_add_epi32(span, static_cast<__mmask16>(m.with100 >> shift), span, one);
            span = _mm512_mask_add_epi32(span, static_cast<__mmask16>(m.with1000 >> shift), span, one);
            span = _mm512_mask_add_epi32(span, static_cast<__mmask16>(m.negative >> shift), span, one);
            _mm512_mask_compressstoreu_epi32(spans + (found - __builtin_popcountll(taken >> shift)), chosen, span);
        }
        values += found;
        spans += found;
    }

private:
    blocks::BlockHistory history_;
    Weights w_;
    LongConstants l_;
};

// Parses numbers from p into dst, at most `room` of them, while a whole block
// is readable before `limit`; kLookBehind bytes before p must be readable too.
// p must stand where a number may start: after white space, an operator or a
// complete number. Returns the count parsed and leaves p right after the last
// of them. Writes nothing past dst + room.
GENREF_TARGET_AVX512_SCAN inline int64_t parseBlocks(const char*& p, const char* limit, int32_t* dst, int64_t room) {
    Step step;
    return blocks::parseBlocksWith(step, p, limit, dst, room);
}

// Room a scan of `blocks` blocks needs in its two arrays.
inline constexpr int scanRoom(int blocks) { return 32 * blocks; }

// scanNumbersPlain with vectors: every number of up to four digits, with or
// without a '-', that white space ends in the `blocks` 64-byte blocks from p
// (all readable, and kLookBehind bytes before p; the byte before p counts as
// white space), whatever else stands between them. For each, in order: its
// value, and its span: the offset from p of the byte after it, plus its
// length in bytes times 65536. Returns how many.
GENREF_TARGET_AVX512_SCAN inline int scanNumbers(const char* p, int blocks, int32_t* values, uint32_t* spans) {
    Step step;
    return blocks::scanNumbersWith(step, p, blocks, values, spans);
}

}  // namespace genref::avx512

#endif
