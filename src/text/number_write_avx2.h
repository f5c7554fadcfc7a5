// Writing a run of values, each followed by a blank, eight at a time with
// AVX2 (x86-64 only): writeIntsBlankPlain of number_write.h, faster where the
// values have more than three digits.
//
// For eight values at once, in 32-bit lanes: the magnitude; its first digits
// (the magnitude divided by 10^8, at most 21) and its last eight, those split
// into two fours; each four into pairs and the pairs into digits, dividing by
// multiplying (64-bit products for 10^8 and 10^4, 16-bit ones for 100 and
// 10), so that every value's ten digits, leading zeros included, stand in
// three vectors as text. Then each value's text is stored by plain code
// from those digits, as writeIntByWords stores its own: the sign, then for
// nine or ten digits the leading pair without its '0' and the eight after
// it, for fewer the eight digits moved past their leading zeros (counted
// from the lowest bit of the word that is not a '0'). Eight values of at
// most three digits each (the homework's values, and most sums of them) are
// written from the table of writeIntBlank instead.
#pragma once

#include "common/cpu_features.h"

#if GENREF_X86

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "number_write.h"

namespace genref::avx2 {

// The quotient of each 32-bit lane by the divisor whose multiplier and shift
// are given (the quotient is (n * magic) >> shift for every 32-bit n).
GENREF_TARGET_AVX2 inline __m256i quotients(__m256i n, uint32_t magic, int shift) {
    const __m256i m = _mm256_set1_epi64x(magic);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, m), shift);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), m), shift);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Of x < 100 in each 16-bit lane: its two digits as text, the tens in the
// low byte.
GENREF_TARGET_AVX2 inline __m256i pairTexts(__m256i x) {
    const __m256i tens = _mm256_mulhi_epu16(x, _mm256_set1_epi16(6554));  // x / 10 for x < 100
    const __m256i ones = _mm256_sub_epi16(x, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    return _mm256_add_epi8(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), _mm256_set1_epi8('0'));
}

// Of x < 10000 in each 32-bit lane: its four digits as text, in the order
// they are written.
GENREF_TARGET_AVX2 inline __m256i fourTexts(__m256i x) {
    // x / 100 and x % 100, in the lane's low and high 16 bits.
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi32(5243)), 3);
    const __m256i rest = _mm256_sub_epi16(x, _mm256_mullo_epi16(hundreds, _mm256_set1_epi32(100)));
    return pairTexts(_mm256_or_si256(hundreds, _mm256_slli_epi32(rest, 16)));
}

// Writes the eight values at `values`, each followed by a blank, at p and
// returns the end. Each value writes no further than 12 bytes from where it
// starts.
GENREF_TARGET_AVX2 inline char* writeEightBlank(char* p, const int32_t* values) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    // All within -999 .. 999: the table.
    const __m256i small = _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(kSmallIntMin - 1)),
                                           _mm256_cmpgt_epi32(_mm256_set1_epi32(-kSmallIntMin + 1), v));
    if (_mm256_movemask_epi8(small) == -1) {
        for (int i = 0; i < 8; ++i) p = writeSmallIntBlank(p, values[i]);
        return p;
    }
    const __m256i magnitude = _mm256_abs_epi32(v);              // 2^31 for the most negative value, as unsigned
    const __m256i top = quotients(magnitude, 0x55E63B89u, 57);  // / 10^8
    const __m256i low = _mm256_sub_epi32(magnitude, _mm256_mullo_epi32(top, _mm256_set1_epi32(100000000)));
    const __m256i high4 = quotients(low, 0xD1B71759u, 45);  // / 10^4
    const __m256i low4 = _mm256_sub_epi32(low, _mm256_mullo_epi32(high4, _mm256_set1_epi32(10000)));
    const __m256i first = fourTexts(high4);
    const __m256i last = fourTexts(low4);
    // The eight digits of each value, as one word: lanes 0, 1, 4, 5 and then
    // 2, 3, 6, 7 (how the unpacking orders them); the leading pair in the
    // low 16 bits of its lane.
    alignas(32) uint64_t digits[8];
    alignas(32) uint32_t pairs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(digits), _mm256_unpacklo_epi32(first, last));
    _mm256_store_si256(reinterpret_cast<__m256i*>(digits + 4), _mm256_unpackhi_epi32(first, last));
    _mm256_store_si256(reinterpret_cast<__m256i*>(pairs), pairTexts(top));
    const auto negative = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
    constexpr int kDigitsOf[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    constexpr uint32_t kZeroPair = 0x3030;
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    for (int i = 0; i < 8; ++i) {
        const uint64_t eight = digits[kDigitsOf[i]];
        const uint32_t minus = (negative >> i) & 1u;
        *p = '-';
        p += minus;
        const uint32_t pair = pairs[i] & 0xFFFFu;
        if (pair != kZeroPair) {  // nine or ten digits
            const auto single = static_cast<unsigned>((pair & 0xFFu) == '0');
            const auto lead = static_cast<uint16_t>(pair >> (8 * single));
            std::memcpy(p, &lead, 2);
            std::memcpy(p + 2 - single, &eight, 8);
            p += 10 - single;
        } else {
            // The leading zeros, at most seven: the last digit stays.
            const auto zeros = static_cast<unsigned>(__builtin_ctzll((eight ^ kZeros) | uint64_t{1} << 56)) >> 3;
            const uint64_t kept = eight >> (8 * zeros);
            std::memcpy(p, &kept, 8);
            p += 8 - zeros;
        }
        *p++ = ' ';
    }
    return p;
}

// writeIntsBlankPlain with the eights above, the values after the last whole
// eight one at a time.
GENREF_TARGET_AVX2 inline char* writeIntsBlank(char* p, const int32_t* values, int64_t count) {
    int64_t i = 0;
    for (; count - i >= 8; i += 8) p = writeEightBlank(p, values + i);
    for (; i < count; ++i) p = writeIntBlank(p, values[i]);
    return p;
}

}  // namespace genref::avx2

#endif
