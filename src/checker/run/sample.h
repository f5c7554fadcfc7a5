// The sample of instances that the memory tools (-M, -A) run, whose runs
// take some 3 to 50 times a plain run's: a seeded choice of the small and
// medium instances of the plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "checker/run/plan.h"

namespace genref::checker {

// The instances of the sample, in the order they run: up to 30 of each
// family of small instances, chosen by the seed, then up to 3 medium ones
// (4 to 160 KiB) of every family that has them, sizes and long included;
// none larger. With -i, up to 240 of the files (none larger either, see
// kSampleLargestInput). `jobs` generates the fixed families' instances at a
// time to find their sizes.
std::vector<uint64_t> memorySample(const Plan& plan, uint64_t seed, int jobs);

// No instance of the sample is larger.
inline constexpr std::size_t kSampleLargestInput = std::size_t{160} * 1024;

// No run of the sample starts after this much time.
inline constexpr double kSampleSeconds = 60;

}  // namespace genref::checker
