// Parsing short numbers 64 bytes at a time with AVX-512 (x86-64 only).
//
// The idea: bit masks say, for every byte of a 64-byte block, whether it is
// white space, a digit or a '-'. From them come the bytes that end numbers
// (white space right after a digit), the numbers that carry a minus, and the
// first byte this step does not take. The value of the number ended at byte t
// is a sum over the bytes t-1, t-2, t-3, t-4 (weights 1, 10, 100, 1000, each
// taken only while the digits run back that far), computed for all 32 bytes
// of half a block at once in 16-bit lanes; the lanes where numbers end are
// packed together and stored. There is no loop over the numbers and no branch
// on their lengths, and the blocks follow each other at fixed steps: what a
// block needs of the one before (its last few digits and signs) is carried in
// two masks, so one block's work does not wait for the last.
//
// Taken: tokens of a '-' or nothing followed by one to four digits, each
// ended by white space. Anything else (a longer number, a '+', a number
// followed by something other than white space, any other byte) ends the step
// before that token, which the one-number-at-a-time parser then reads.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GENREF_HAVE_AVX512_SCAN 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define GENREF_AVX512_TARGET __attribute__((target("avx512f,avx512bw,bmi,bmi2,popcnt,lzcnt")))

namespace genref::avx512 {

// Bytes that the step reads before its start (they feed lanes that the masks
// then discard).
inline constexpr std::ptrdiff_t kLookBehind = 4;

// Bit i of the result: bit i-k of the 128-bit pair (current, previous), that
// is, the mask of the byte k places back, reaching into the block before.
inline uint64_t back(uint64_t current, uint64_t previous, int k) { return (current << k) | (previous >> (64 - k)); }

// The 32 bytes at p widened to 16-bit lanes.
GENREF_AVX512_TARGET inline __m512i wordLanes(const char* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

struct Weights {
    __m512i zero, ten, hundred, thousand;
};

// Values of the numbers ended at the set bits of `ends` (bits 0..31 of the
// half block at `base`), stored to dst in order; returns how many. Bit t of
// with10/with100/with1000 says the digits run back to byte t-2/t-3/t-4.
GENREF_AVX512_TARGET inline int storeHalf(const char* base, const Weights& w, uint32_t with10, uint32_t with100,
                                          uint32_t with1000, uint32_t negative, uint32_t ends, int32_t* dst) {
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
    const __m512i low = _mm512_maskz_cvtepi16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, value, 0));
    const __m512i high = _mm512_maskz_cvtepi16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, value, 1));
    const auto lowEnds = static_cast<__mmask16>(ends);
    _mm512_mask_compressstoreu_epi32(dst, lowEnds, low);
    _mm512_mask_compressstoreu_epi32(dst + __builtin_popcount(lowEnds), static_cast<__mmask16>(ends >> 16), high);
    return __builtin_popcount(ends);
}

// Parses numbers from p into dst, at most `room` of them, while 64 bytes are
// readable before `limit`; kLookBehind bytes before p must be readable too. p
// must stand where a number may start: after white space, an operator or a
// complete number. Returns the count parsed and leaves p right after the last
// of them.
GENREF_AVX512_TARGET inline int64_t parseBlocks(const char*& p, const char* limit, int32_t* dst, int64_t room) {
    const __m512i blank = _mm512_set1_epi8(' ');
    const __m512i tab = _mm512_set1_epi8('\t');
    const __m512i zeroChar = _mm512_set1_epi8('0');
    const __m512i minusChar = _mm512_set1_epi8('-');
    Weights w{_mm512_set1_epi16('0'), _mm512_set1_epi16(10), _mm512_set1_epi16(100), _mm512_set1_epi16(1000)};
    // Keeps the compiler from turning the multiplications into longer runs
    // of shifts and adds.
    __asm__("" : "+v"(w.ten), "+v"(w.hundred), "+v"(w.thousand));
    const char* block = p;
    const char* last = p;      // after the last number taken
    uint64_t digitBefore = 0;  // the masks of the block before; the bytes
    uint64_t minusBefore = 0;  // before p count as neither
    uint64_t carry = 0;
    int64_t done = 0;
    while (limit - block >= 64) {
        const __m512i bytes = _mm512_loadu_si512(block);
        // White space: a blank, or \t..\r (b - '\t' <= 4 unsigned).
        const uint64_t space = _mm512_cmpeq_epi8_mask(bytes, blank) |
                               _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, tab), _mm512_set1_epi8(4));
        const uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, zeroChar), _mm512_set1_epi8(9));
        const uint64_t minus = _mm512_cmpeq_epi8_mask(bytes, minusChar);
        const uint64_t digit1 = back(digit, digitBefore, 1);
        const uint64_t with10 = back(digit, digitBefore, 2);
        const uint64_t with100 = with10 & back(digit, digitBefore, 3);
        const uint64_t with1000 = with100 & back(digit, digitBefore, 4);
        const uint64_t ends = space & digit1;
        // What this step does not take: other bytes, a '-' without a digit
        // after it, a '-' right after a digit, a fifth digit in a row.
        const uint64_t bad = ~(space | digit | minus) | (back(minus, minusBefore, 1) & ~digit) | (digit1 & minus) |
                             (digit & digit1 & with1000);
        // The numbers with a minus: adding the run's first digit, where a
        // '-' stands before it, to the digit mask carries along the run to
        // the byte after it (and on into the next block while the run goes
        // on there).
        const uint64_t minusStart = digit & ~digit1 & back(minus, minusBefore, 1);
        const uint64_t partial = digit + minusStart;
        const uint64_t carried = partial + carry;
        carry = static_cast<uint64_t>(partial < digit) | static_cast<uint64_t>(carried < partial);
        const uint64_t negative = ends & carried & ~digit;
        digitBefore = digit;
        minusBefore = minus;
        uint64_t taken = bad == 0 ? ends : ends & ((uint64_t{1} << __builtin_ctzll(bad)) - 1);
        const bool full = __builtin_popcountll(taken) >= room - done;
        if (full) taken = _pdep_u64((uint64_t{1} << (room - done)) - 1, taken);
        if (taken != 0) last = block + 63 - __builtin_clzll(taken);
        int32_t* out = dst + done;
        out += storeHalf(block, w, static_cast<uint32_t>(with10), static_cast<uint32_t>(with100),
                         static_cast<uint32_t>(with1000), static_cast<uint32_t>(negative), static_cast<uint32_t>(taken),
                         out);
        out += storeHalf(block + 32, w, static_cast<uint32_t>(with10 >> 32), static_cast<uint32_t>(with100 >> 32),
                         static_cast<uint32_t>(with1000 >> 32), static_cast<uint32_t>(negative >> 32),
                         static_cast<uint32_t>(taken >> 32), out);
        done = out - dst;
        if (full || bad != 0) break;
        block += 64;
    }
    p = last;
    return done;
}

// Whether this processor (and its operating system) runs the step.
inline bool supported() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return yes;
}

}  // namespace genref::avx512

#undef GENREF_AVX512_TARGET

#else
#define GENREF_HAVE_AVX512_SCAN 0
#endif
