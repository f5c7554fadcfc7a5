// The processor features behind the program's wider code paths. Each path is
// compiled with one of the target attributes below and runs only where the
// query of the same name says yes. A query checks exactly the features that
// its attribute names; the compiler's runtime check also makes sure that the
// operating system saves the wider registers. Each answer is found once per
// process.
//
// Everything here exists on x86-64 with GCC or clang only (GENREF_X86); other
// targets, such as arm64, have the baseline code alone.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GENREF_X86 1
#else
#define GENREF_X86 0
#endif

#if GENREF_X86

#include <cpuid.h>

#define GENREF_TARGET_SSSE3 __attribute__((target("ssse3")))
#define GENREF_TARGET_AVX2 __attribute__((target("avx2")))
#define GENREF_TARGET_AVX512 __attribute__((target("avx512f")))
#define GENREF_TARGET_AVX512_SCAN __attribute__((target("avx512f,avx512bw,bmi,bmi2,popcnt,lzcnt")))
#define GENREF_TARGET_AVX2_SCAN __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))
// The bit work that both block scans share: within either of them.
#define GENREF_TARGET_BLOCK_BITS __attribute__((target("bmi,bmi2,popcnt,lzcnt")))

namespace genref::cpu {

// LZCNT (ABM on AMD's older parts): leaf 0x80000001, ECX bit 5. Not among
// the names __builtin_cpu_supports knows in every compiler, so asked here.
// Without it the instruction runs as BSR and gives other answers.
inline bool hasLzcnt() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

inline bool ssse3() {
    static const bool yes = static_cast<bool>(__builtin_cpu_supports("ssse3"));
    return yes;
}

inline bool avx2() {
    static const bool yes = static_cast<bool>(__builtin_cpu_supports("avx2"));
    return yes;
}

inline bool avx512() {
    static const bool yes = static_cast<bool>(__builtin_cpu_supports("avx512f"));
    return yes;
}

// The block scans' needs, each as the first feature that the processor lacks
// of those its attribute names (nullptr: none), and as a yes or no.

// What GENREF_TARGET_BLOCK_BITS compiles for.
inline const char* blockBitsLack() {
    static const char* const lack = !__builtin_cpu_supports("bmi")      ? "BMI"
                                    : !__builtin_cpu_supports("bmi2")   ? "BMI2"
                                    : !__builtin_cpu_supports("popcnt") ? "POPCNT"
                                    : !hasLzcnt()                       ? "LZCNT"
                                                                        : nullptr;
    return lack;
}

inline const char* avx512ScanLack() {
    static const char* const lack = !__builtin_cpu_supports("avx512f")    ? "AVX-512F"
                                    : !__builtin_cpu_supports("avx512bw") ? "AVX-512BW"
                                                                          : blockBitsLack();
    return lack;
}

inline const char* avx2ScanLack() {
    static const char* const lack = !__builtin_cpu_supports("avx2") ? "AVX2" : blockBitsLack();
    return lack;
}

inline bool blockBits() { return blockBitsLack() == nullptr; }
inline bool avx512Scan() { return avx512ScanLack() == nullptr; }
inline bool avx2Scan() { return avx2ScanLack() == nullptr; }

}  // namespace genref::cpu

#endif
