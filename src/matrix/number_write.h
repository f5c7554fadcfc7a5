// Decimal formatting of signed 32-bit integers as "%d" writes them, in two
// versions: a plain one that produces digits backwards one at a time, and a
// fast one in the manner of {fmt} (count the digits, then write backwards two
// at a time from a 200-byte table). The sign goes through unsigned arithmetic,
// so the most negative value needs no special case.
#pragma once

#include <cstdint>
#include <cstring>

namespace genref {

// Longest text of a signed 32-bit value: "-2147483648".
inline constexpr int kMaxIntChars = 11;

// Writes v at p and returns the end. The caller provides kMaxIntChars bytes.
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

// Number of decimal digits of n; 1 for n == 0.
inline int countDigits(uint32_t n) {
    int count = 1;
    for (;;) {
        if (n < 10) return count;
        if (n < 100) return count + 1;
        if (n < 1000) return count + 2;
        if (n < 10000) return count + 3;
        n /= 10000;
        count += 4;
    }
}

inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes v at p and returns the end. The caller provides kMaxIntChars bytes.
inline char* writeIntFast(char* p, int32_t v) {
    uint32_t magnitude = static_cast<uint32_t>(v);
    if (v < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    char* const end = p + countDigits(magnitude);
    char* out = end;
    while (magnitude >= 100) {
        out -= 2;
        std::memcpy(out, kDigitPairs + (magnitude % 100) * 2, 2);
        magnitude /= 100;
    }
    if (magnitude < 10) {
        *--out = static_cast<char>('0' + magnitude);
    } else {
        out -= 2;
        std::memcpy(out, kDigitPairs + magnitude * 2, 2);
    }
    return end;
}

}  // namespace genref
