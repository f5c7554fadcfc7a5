// The white space that "%d" skips, defined once here: the blank, and the five
// control characters \t \n \v \f \r, which are the consecutive bytes 9 to 13.
//
// isSpace below is the definition. Every faster form, here and in the number
// scans, tests the same two things for many bytes at once:
//   the byte equals kBlank, or
//   the byte minus kFirstControlSpace is at most kControlSpaceSpan, compared
//   unsigned (bytes below '\t' wrap around to large values and fail).
// SSE2 has no unsigned byte comparison, so spaceBytes16 writes "at most" as
// "min(x, span) == x"; AVX-512 compares unsigned directly. (The AVX2 block
// step looks each byte up by its low nibble instead, in one shuffle; its
// tests check that form on every byte value.)
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace genref {

inline constexpr unsigned char kBlank = ' ';
inline constexpr unsigned char kFirstControlSpace = '\t';
inline constexpr unsigned char kControlSpaceSpan = '\r' - '\t';  // \t \n \v \f \r follow each other
static_assert('\n' == '\t' + 1 && '\v' == '\t' + 2 && '\f' == '\t' + 3 && kControlSpaceSpan == 4);

inline bool isSpace(unsigned char c) {
    return c == kBlank || static_cast<unsigned char>(c - kFirstControlSpace) <= kControlSpaceSpan;
}

// The bytes that one white-space mask covers: one bit per byte of a 64-bit
// word. The 64-byte steps of the reader (the eight-byte run, the AVX2 and
// AVX-512 blocks) go through the buffer in steps of this many bytes.
inline constexpr std::ptrdiff_t kScanBlockBytes = 64;

// Bit i set where p[i] is white space, for the kScanBlockBytes bytes at p.
// The plain loop is the definition; whitespaceMask is the same with SSE2.
inline uint64_t whitespaceMaskPlain(const char* p) {
    uint64_t mask = 0;
    for (std::ptrdiff_t i = 0; i < kScanBlockBytes; ++i) {
        mask |= static_cast<uint64_t>(isSpace(static_cast<unsigned char>(p[i]))) << i;
    }
    return mask;
}

#if defined(__SSE2__)
// isSpace for 16 bytes (SSE2, part of every x86-64): 0xFF where the byte is
// white space, 0 elsewhere.
inline __m128i spaceBytes16(__m128i bytes) {
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(kFirstControlSpace)));
    const __m128i span = _mm_set1_epi8(static_cast<char>(kControlSpaceSpan));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
    return _mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kBlank))));
}
#endif

inline uint64_t whitespaceMask(const char* p) {
#if defined(__SSE2__)
    uint64_t mask = 0;
    for (std::ptrdiff_t i = 0; i < kScanBlockBytes / 16; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(spaceBytes16(bytes)))) << (16 * i);
    }
    return mask;
#else
    return whitespaceMaskPlain(p);
#endif
}

}  // namespace genref
