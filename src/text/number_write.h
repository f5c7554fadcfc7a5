// Decimal formatting of signed 32-bit integers as "%d" writes them: a plain
// version that produces digits backwards one at a time; one by words that
// turns up to eight digits into their bytes with a few multiplications and
// stores them as one eight-byte word; and, in front of it, a table of the
// texts of all values below 1000 in magnitude. The sign goes through unsigned
// arithmetic, so the most negative value needs no special case. Runs of
// values (a matrix's rows) go through writeIntsBlankPlain, or its faster
// twin in number_write_avx2.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace genref {

// Room that writeIntByWords needs: it stores whole words.
inline constexpr int kIntRoom = 16;

// Writes v at p and returns the end. The caller provides 11 bytes, the length
// of "-2147483648".
inline char* writeIntPlain(char* p, int32_t v) {
    uint32_t magnitude = static_cast<uint32_t>(v);
    if (v < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// Number of decimal digits of n; 1 for n == 0. The bit length gives the
// count or one more (1233 / 4096 is just above log10(2)); one comparison
// settles which.
inline int countDigits(uint32_t n) {
    static constexpr uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int bits = 32 - std::countl_zero(n | 1);
    const int guess = (bits * 1233) >> 12;
    return guess + 1 - static_cast<int>((n | 1) < kPowers[guess]);
}

// The two digits of 0 to 99.
inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight decimal digits of n < 10^8 as bytes '0'..'9', the most
// significant in the lowest byte, so that storing the word writes them in
// reading order. Splits n into 4 + 4 digits, then each half into 2 + 2 and
// then 1 + 1, dividing by multiplication (10486 / 2^20 and 103 / 2^10 are
// exact for the ranges here); after Paul Khuong's and Daniel Lemire's notes.
inline uint64_t eightDigitBytes(uint32_t n) {
    const uint64_t merged = (n / 10000) | (static_cast<uint64_t>(n % 10000) << 32);
    const uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007Full;
    const uint64_t pairs = ((merged - 100 * hundreds) << 16) + hundreds;
    uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    tens += (pairs - 10 * tens) << 8;
    return tens + 0x3030303030303030ull;
}

// Writes v at p and returns the end: up to eight digits as one word from
// eightDigitBytes, after the leading one or two of a nine- or ten-digit value.
// It branches on the value's size only, never digit by digit. The caller
// provides kIntRoom bytes; bytes past the end may be overwritten.
inline char* writeIntByWords(char* p, int32_t v) {
    if constexpr (std::endian::native != std::endian::little) return writeIntPlain(p, v);
    const uint32_t negative = static_cast<uint32_t>(v) >> 31;
    *p = '-';
    p += negative;
    uint32_t magnitude = (static_cast<uint32_t>(v) ^ (0u - negative)) + negative;
    if (magnitude >= 100000000) {  // nine or ten digits: the leading one or two, then eight
        const uint32_t top = magnitude / 100000000;
        const uint64_t digits = eightDigitBytes(magnitude - top * 100000000);
        // The pair of digits of `top`, its '0' dropped where it has one
        // digit (a coin toss for 32-bit values: no branch); the eight digits
        // then go right after the first one or two.
        const auto single = static_cast<unsigned>(top < 10);
        uint16_t pair;
        std::memcpy(&pair, kDigitPairs + std::size_t{2} * top, 2);
        const auto lead = static_cast<uint16_t>(pair >> (8 * single));
        std::memcpy(p, &lead, 2);
        std::memcpy(p + 2 - single, &digits, 8);
        return p + 10 - single;
    }
    const int count = countDigits(magnitude);
    // Drop the leading zeros: they sit in the low bytes.
    const uint64_t digits = eightDigitBytes(magnitude) >> (8 * (8 - count));
    std::memcpy(p, &digits, 8);
    return p + count;
}

// The text of every value from -999 to 999 followed by a blank, built at
// compile time: eight bytes each, the text and its blank first, the length
// with the blank in the last byte. Homework values, and most sums of them,
// are this small; one table load and one eight-byte store beat any
// arithmetic for them, and a matrix row gets its blanks with them.
inline constexpr int kSmallIntMin = -999;
inline constexpr int kSmallIntCount = 1999;

struct SmallIntTexts {
    uint64_t entry[kSmallIntCount];
};

constexpr SmallIntTexts makeSmallIntTexts() {
    SmallIntTexts t{};
    for (int v = kSmallIntMin; v < kSmallIntMin + kSmallIntCount; ++v) {
        char text[8] = {};
        int magnitude = v < 0 ? -v : v;
        const int digits = magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
        const int length = digits + (v < 0 ? 1 : 0);
        for (int k = length - 1; k >= length - digits; --k) {
            text[k] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        if (v < 0) text[0] = '-';
        text[length] = ' ';
        text[7] = static_cast<char>(length + 1);
        uint64_t entry = 0;
        for (int k = 7; k >= 0; --k) entry = (entry << 8) | static_cast<uint8_t>(text[k]);
        t.entry[v - kSmallIntMin] = entry;
    }
    return t;
}

inline constexpr SmallIntTexts kSmallIntTexts = makeSmallIntTexts();

// Writes v, from -999 to 999, and a blank at p from the table and returns the
// end (little-endian only). Needs eight bytes at p.
inline char* writeSmallIntBlank(char* p, int32_t v) {
    const uint64_t entry = kSmallIntTexts.entry[static_cast<uint32_t>(v) - static_cast<uint32_t>(kSmallIntMin)];
    std::memcpy(p, &entry, 8);
    return p + (entry >> 56);
}

// Writes v and a blank at p and returns the end: the table for values from
// -999 to 999, writeIntByWords for the rest. Needs kIntRoom bytes
// at p.
inline char* writeIntBlank(char* p, int32_t v) {
    const uint32_t index = static_cast<uint32_t>(v) - static_cast<uint32_t>(kSmallIntMin);
    if constexpr (std::endian::native == std::endian::little) {
        if (index < static_cast<uint32_t>(kSmallIntCount)) return writeSmallIntBlank(p, v);
    }
    p = writeIntByWords(p, v);
    *p = ' ';
    return p + 1;
}

// The writer's choice for a value alone: as writeIntBlank, without the blank.
inline char* writeInt(char* p, int32_t v) { return writeIntBlank(p, v) - 1; }

// The most bytes that writeIntBlank writes from p, and that each value of a
// run takes in the writers below: "-2147483648 ".
inline constexpr int kIntBlankBytes = 12;

// Writes the `count` values at `values`, each followed by a blank, at p and
// returns the end; needs kIntBlankBytes bytes a value. The plain way, one
// value after the other; number_write_avx2.h has a faster one.
inline char* writeIntsBlankPlain(char* p, const int32_t* values, int64_t count) {
    for (int64_t i = 0; i < count; ++i) p = writeIntBlank(p, values[i]);
    return p;
}

}  // namespace genref
