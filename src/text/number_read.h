// Decimal integer parsing by the "%d" rules: a plain digit-at-a-time loop
// that reads the idea off directly, and beside it two word steps for speed,
// one eight-byte word for up to seven digits (the common short numbers) and
// two words for eight to fifteen. All accept an optional sign and decimal
// digits; the first byte that cannot continue the number is not part of it. A
// number outside the signed 32-bit range does not parse.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace genref {

inline bool isDigit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }

enum class ParseStatus {
    Ok,         // a number was read
    NotNumber,  // no digit where the number should start, or out of range
    TooLong,    // (word steps only) more digits than the step takes: the next step, or the plain loop
};

// Plain reference: parses [p, end) and returns the status; `*p` is left right
// after the last digit on success. Accumulates in 64 bits and stops as soon as
// the magnitude is past 2^31, so an endless run of digits ends at once.
inline ParseStatus parseIntPlain(const char*& p, const char* end, int32_t* out) {
    const char* s = p;
    bool negative = false;
    if (s < end && (*s == '-' || *s == '+')) {
        negative = *s == '-';
        ++s;
    }
    if (s == end || !isDigit(static_cast<unsigned char>(*s))) return ParseStatus::NotNumber;
    uint64_t magnitude = 0;
    while (s < end && isDigit(static_cast<unsigned char>(*s))) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*s - '0');
        if (magnitude > 2147483648u) return ParseStatus::NotNumber;
        ++s;
    }
    if (!negative && magnitude > 2147483647u) return ParseStatus::NotNumber;
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    *out = static_cast<int32_t>(negative ? 0u - bits : bits);
    p = s;
    return ParseStatus::Ok;
}

// Value of eight digit values 0..9 held one per byte, the most significant in
// the lowest byte (Lemire's three multiplications, as in fast_float).
inline uint32_t eightDigitValues(uint64_t v) {
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return static_cast<uint32_t>(((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
}

// For eight bytes xor '0' each (so 0..9 exactly where the input holds a
// digit): the high bit of each byte set where the byte is not a digit.
inline uint64_t nonDigitBytes(uint64_t digits) {
    return (((digits & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | digits) & 0x8080808080808080ull;
}

// How many bytes from a number's first byte the two word steps below read:
// a sign and one eight-byte word, or a sign and two. Their callers make sure
// that many bytes are readable there: data, or the zero padding after the end
// of the input (a zero byte ends a number like any other non-digit).
inline constexpr std::ptrdiff_t kShortStepReach = 1 + 8;
inline constexpr std::ptrdiff_t kLongStepReach = 1 + 16;

// Fast step, for the kShortStepReach bytes at p. Handles an optional sign and up to seven digits
// without a data-dependent branch; longer numbers report TooLong and leave p.
inline ParseStatus parseIntFast(const char*& p, int32_t* out) {
    if constexpr (std::endian::native != std::endian::little) {
        return ParseStatus::TooLong;
    } else {
        const char* s = p;
        const uint32_t negative = static_cast<uint32_t>(*s == '-');
        s += negative | static_cast<uint32_t>(*s == '+');
        uint64_t word;
        std::memcpy(&word, s, 8);
        // Bytes of `digits` are 0..9 exactly where the input holds a digit.
        const uint64_t digits = word ^ 0x3030303030303030ull;
        const uint64_t nonDigit = nonDigitBytes(digits);
        if (nonDigit == 0) return ParseStatus::TooLong;
        const unsigned length = static_cast<unsigned>(std::countr_zero(nonDigit)) >> 3;
        if (length == 0) return ParseStatus::NotNumber;
        // Keep the `length` digits, moved up so that zero bytes lead.
        const uint32_t magnitude = eightDigitValues(digits << (64 - 8 * length));
        // Negation without a branch: the sign of the input is a coin toss.
        *out = static_cast<int32_t>((magnitude ^ (0u - negative)) + negative);
        p = s + length;
        return ParseStatus::Ok;
    }
}

// Step for the numbers the fast step calls too long: a sign and eight to
// fifteen digits, as two eight-byte words, for the kLongStepReach bytes at p
// (data or the zero padding after the end of the input); `end` is the end
// of the data and `atEnd` says whether the input ends there. A number that
// reaches `end` before the input ends may go on beyond it: TooLong, as for
// sixteen digits or more.
inline ParseStatus parseIntLong(const char*& p, const char* end, bool atEnd, int32_t* out) {
    if constexpr (std::endian::native != std::endian::little) {
        return ParseStatus::TooLong;
    } else {
        const uint32_t negative = static_cast<uint32_t>(*p == '-');
        const char* s = p + (negative | static_cast<uint32_t>(*p == '+'));
        uint64_t high;
        uint64_t low;
        std::memcpy(&high, s, 8);
        std::memcpy(&low, s + 8, 8);
        high ^= 0x3030303030303030ull;
        low ^= 0x3030303030303030ull;
        if (nonDigitBytes(high) != 0) return ParseStatus::TooLong;  // not eight digits: not this step's
        const uint64_t lowNonDigit = nonDigitBytes(low);
        if (lowNonDigit == 0) return ParseStatus::TooLong;
        const unsigned length = static_cast<unsigned>(std::countr_zero(lowNonDigit)) >> 3;  // 0..7 more
        if (s + 8 + length >= end && !atEnd) return ParseStatus::TooLong;
        constexpr uint64_t kPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        const uint64_t lowValue = length == 0 ? 0 : eightDigitValues(low << (64 - 8 * length));
        const uint64_t magnitude = eightDigitValues(high) * kPowers[length] + lowValue;
        if (magnitude > 2147483647u + uint64_t{negative}) return ParseStatus::NotNumber;
        const uint32_t bits = static_cast<uint32_t>(magnitude);
        *out = static_cast<int32_t>(negative != 0 ? 0u - bits : bits);
        p = s + 8 + length;
        return ParseStatus::Ok;
    }
}

}  // namespace genref
