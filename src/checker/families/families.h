// The checker's instance families: small named generators of inputs, each
// aimed at a fault that real solutions of the homework have. The checker
// feeds every instance to the solution under test and to the reference and
// compares what they do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "checker/families/instance.h"

namespace genref::checker {

// Default: inputs every correct solution must handle as the reference does
// (counts of at least 1, numbers in the signed 32-bit range). Strict: what the
// reference does outside that contract (zero and negative counts, numbers out
// of range, headers claiming billions of values); a correct solution need not
// agree.
enum class Tier { Default, Strict };

// How large a family's instances are. Small: most of a few hundred bytes,
// none past 160 KiB, quick enough for a slow tool such as memcheck. Large:
// inputs past 64 KiB, 1 MiB and 16 MiB, sums of a million terms.
enum class Scale { Small, Large };

// Where a teacher's batch (--batch) counts the family's instances: the
// mandatory variant (two matrices and one operator, with every layout and
// value at the 32-bit limits), the optional variant (chains, precedence,
// full-range mixes), bad input, and large inputs (sizes, long sums and
// chains, time). The strict tier is no part of a grade.
enum class GradeTier { Mandatory, Optional, BadInput, Large, None };

struct Family {
    const char* name;     // short, lower case with dashes
    const char* summary;  // one line: the fault it is there to find
    Tier tier;
    Scale scale;
    GradeTier grade;
    bool random;  // its count is the run's random count
    // How many instances it has in a run with this random count: the random
    // count itself, or the fixed family's own number.
    int64_t (*count)(int64_t randomCount);
    // Instance `index` (0 .. count - 1) of the run with this seed. The same
    // seed and index give the same instance, on any thread, in any order:
    // each instance draws from a generator of its own, seeded from the seed,
    // the family's name and the index. A fixed family throws
    // std::out_of_range for an index past its count.
    Instance (*make)(uint64_t seed, int64_t index);
};

// Every family, in run order: cheap and common first, large last.
std::span<const Family> allFamilies();

// The family of that name, or nullptr.
const Family* findFamily(std::string_view name);

const char* tierName(Tier tier);

}  // namespace genref::checker
