/*
 * Runs rounds of vector multiply-adds that load no data, for a caller to time. The processor is
 * asked at run time for the widest vectors it supports, and one template does the work at each
 * width. All accumulators are folded into the return value, so the compiler cannot discard the
 * work.
 */
#include "peak.h"

namespace genref_bench {

namespace {

// Forced inline so that the loop is compiled with the instruction set of the wrapper that calls
// it.
template <typename V>
inline __attribute__((always_inline)) uint32_t run(int64_t rounds, int64_t* perRound) {
    constexpr int kChains = 12;  // enough independent chains to hide the multiply latency
    // A 64-byte vector has 16 lanes, which makes 12 * 16 = 192 multiply-adds a round.
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(uint32_t));
    V acc[kChains];
    // Loaded through a volatile, so the compiler cannot fold the rounds.
    static volatile uint32_t three = 3;
    const V x = V{} + three;
    // Different starting values keep the chains from being identical and merged into one.
    for (int i = 0; i < kChains; ++i) acc[i] = V{} + static_cast<uint32_t>(i);
    for (int64_t r = 0; r < rounds; ++r) {
        for (int i = 0; i < kChains; ++i) acc[i] = acc[i] * x + x;
    }
    V sum = V{};
    for (int i = 0; i < kChains; ++i) sum += acc[i];
    uint32_t out = 0;
    for (int i = 0; i < kLanes; ++i) out += sum[i];
    *perRound = int64_t{kChains} * kLanes;
    return out;
}

using V128 = uint32_t __attribute__((vector_size(16)));
#if defined(__x86_64__)
using V256 = uint32_t __attribute__((vector_size(32)));
using V512 = uint32_t __attribute__((vector_size(64)));
__attribute__((target("avx512f"))) uint32_t run512(int64_t rounds, int64_t* perRound) {
    return run<V512>(rounds, perRound);
}
__attribute__((target("avx2"))) uint32_t run256(int64_t rounds, int64_t* perRound) {
    return run<V256>(rounds, perRound);
}
#endif

}  // namespace

uint32_t peakMultiplyAdds(int64_t rounds, int64_t* perRound, const char** isa) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) {
        *isa = "avx512";
        return run512(rounds, perRound);
    }
    if (__builtin_cpu_supports("avx2")) {
        *isa = "avx2";
        return run256(rounds, perRound);
    }
#endif
    *isa = "128-bit";
    return run<V128>(rounds, perRound);
}

}  // namespace genref_bench
