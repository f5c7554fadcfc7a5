// Peak rate of 32-bit integer multiply-adds on one core: many independent
// accumulators updated with vector multiply and add, nothing loaded.
#pragma once

#include <cstdint>

namespace genref_bench {

// Runs `rounds` rounds of multiply-adds with the widest vectors the
// processor has; returns a value that depends on all of them, and in
// *perRound the multiply-adds done per round.
uint32_t peakMultiplyAdds(int64_t rounds, int64_t* perRound, const char** isa);

}  // namespace genref_bench
