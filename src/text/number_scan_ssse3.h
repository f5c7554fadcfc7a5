// Parsing several short numbers per step with SSSE3 (x86-64 only). An 8-byte
// window's white-space pattern indexes a 256-entry table built at compile
// time; the entry's byte shuffle moves every number that ends inside the
// window into its own 32-bit lane, right-aligned, and two multiply-add
// instructions turn the four lanes into values. Numbers of up to four
// characters ("-123", "4567") take this path; anything else is left to the
// one-number-at-a-time parser. Its plain twin is NumberScan::Plain, which
// the tests hold it to.
#pragma once

#include "common/cpu_features.h"

#if GENREF_X86

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "white_space.h"

namespace genref::ssse3 {

// A window is the eight bytes one step loads; its four 32-bit lanes take up
// to four numbers.
inline constexpr std::ptrdiff_t kWindowBytes = 8;
inline constexpr int64_t kWindowLanes = 4;

struct WindowEntry {
    alignas(16) uint8_t shuffle[16];  // lane bytes from window bytes; 0x80 makes a zero
    uint8_t numbers;                  // numbers that end inside the window
    uint8_t advance;                  // bytes consumed: up to the end of the last of them
};

// Entry for the window whose non-white-space bytes are the set bits of `mask`,
// the window starting at a number's start or at white space.
constexpr WindowEntry makeEntry(unsigned mask) {
    WindowEntry e{};
    for (uint8_t& s : e.shuffle) s = 0x80;
    unsigned i = 0;
    while (i < 8) {
        if (((mask >> i) & 1) == 0) {
            ++i;
            continue;
        }
        unsigned end = i;
        while (end < 8 && ((mask >> end) & 1) != 0) ++end;
        // A number running to the window's end is not complete; one longer
        // than four characters does not fit a lane. Both stop the entry.
        if (end == 8 || end - i > 4 || e.numbers == 4) break;
        const unsigned length = end - i;
        for (unsigned k = 0; k < length; ++k)
            e.shuffle[4 * static_cast<unsigned>(e.numbers) + 4 - length + k] = static_cast<uint8_t>(i + k);
        ++e.numbers;
        e.advance = static_cast<uint8_t>(end);
        i = end;
    }
    if (e.numbers == 0) {
        // Only white space up to the first number (or the window's end): skip it.
        unsigned lead = 0;
        while (lead < 8 && ((mask >> lead) & 1) == 0) ++lead;
        e.advance = static_cast<uint8_t>(lead);
    }
    return e;
}

constexpr std::array<WindowEntry, 256> makeTable() {
    std::array<WindowEntry, 256> table{};
    for (unsigned m = 0; m < 256; ++m) table[m] = makeEntry(m);
    return table;
}

inline constexpr std::array<WindowEntry, 256> kWindowTable = makeTable();

// Parses numbers from p into dst while at least kWindowLanes more are wanted
// (every store writes that many) and a window is readable before `limit`. Stops at the
// first window it cannot take whole: a number of more than four characters,
// a '+', any byte that is neither white space, digit nor a leading '-'.
// Returns the count parsed; p is left after the last.
GENREF_TARGET_SSSE3 inline int64_t parseWindows(const char*& p, const char* limit, int32_t* dst, int64_t room) {
    const __m128i zeroChar = _mm_set1_epi8('0');
    const __m128i minusChar = _mm_set1_epi8('-');
    const __m128i digitMax = _mm_set1_epi8(9);
    const __m128i tens = _mm_set1_epi16(0x010A);          // bytes 10, 1, 10, 1, ...
    const __m128i hundreds = _mm_set1_epi32(0x00010064);  // words 100, 1, ...
    const __m128i lastByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i ones = _mm_set1_epi8(-1);
    const char* s = p;
    int64_t done = 0;
    while (room - done >= kWindowLanes && limit - s >= kWindowBytes) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        const __m128i space = spaceBytes16(bytes);
        // Zero bytes in a lane mean leading padding, so a NUL in the input
        // must not reach one: such a window goes to the plain parser.
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xFF) != 0) break;
        const WindowEntry& entry = kWindowTable[~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFu];
        if (entry.numbers == 0) {
            if (entry.advance == 0) break;  // a long number starts here
            s += entry.advance;
            continue;
        }
        const __m128i lanes = _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(entry.shuffle)));
        const __m128i isZero = _mm_cmpeq_epi8(lanes, _mm_setzero_si128());
        const __m128i isMinus = _mm_cmpeq_epi8(lanes, minusChar);
        const __m128i digits = _mm_sub_epi8(lanes, zeroChar);
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digits, digitMax), digits);
        const __m128i allowed = _mm_or_si128(_mm_or_si128(isZero, isMinus), isDigit);
        // A '-' must lead its number (a zero byte before it in the lane) and
        // be followed by a digit (not the lane's last byte).
        const __m128i nonZeroBefore = _mm_slli_epi32(_mm_andnot_si128(isZero, ones), 8);
        const __m128i misplacedMinus = _mm_and_si128(isMinus, _mm_or_si128(nonZeroBefore, lastByte));
        if (_mm_movemask_epi8(allowed) != 0xFFFF || _mm_movemask_epi8(misplacedMinus) != 0) break;
        const __m128i pairs = _mm_maddubs_epi16(_mm_and_si128(digits, isDigit), tens);
        const __m128i values = _mm_madd_epi16(pairs, hundreds);
        const __m128i negative = _mm_xor_si128(_mm_cmpeq_epi32(isMinus, _mm_setzero_si128()), ones);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done),
                         _mm_sub_epi32(_mm_xor_si128(values, negative), negative));
        done += entry.numbers;
        s += entry.advance;
    }
    p = s;
    return done;
}

}  // namespace genref::ssse3

#endif
