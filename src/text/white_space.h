// The white space that "%d" skips, for one byte and for 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace genref {

// White space as "%d" skips it: blank, \t, \n, \v, \f, \r.
inline bool isSpace(unsigned char c) { return c == ' ' || static_cast<unsigned char>(c - 9) < 5; }

// Bit i set where p[i] is white space, for the 64 bytes at p. The plain loop
// is the definition; the SSE2 version (part of every x86-64) does 16 at a time.
inline uint64_t whitespaceMaskPlain(const char* p) {
    uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(isSpace(static_cast<unsigned char>(p[i]))) << i;
    return mask;
}

inline uint64_t whitespaceMask(const char* p) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i four = _mm_set1_epi8(4);
    uint64_t mask = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::size_t{16} * i));
        // \t..\r are the bytes with (b - 9) <= 4 unsigned.
        const __m128i shifted = _mm_sub_epi8(bytes, nine);
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted);
        const __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(bytes, blank));
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(space))) << (16 * i);
    }
    return mask;
#else
    return whitespaceMaskPlain(p);
#endif
}

}  // namespace genref
