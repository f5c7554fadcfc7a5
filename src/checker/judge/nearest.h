// The nearest passing input of a difference: beside the shrunk case that
// fails, an input that passes and differs from it as little as possible,
// and what that one change is. The changes of the case are tried kind by
// kind, the most telling first: a number written another way (a '+', leading
// zeros), one gap of white space made plain, what stands after the last
// matrix, one operator, one value (then bisected between the one that passes
// and the one that fails: "65536 instead of 65535"; or a 0 made 1), one row
// or column, one value left out or added. Where no single change passes, the isolating form
// of delta debugging narrows the difference between the case and a small
// input that passes down to a pair that differs in one part of it.
//
// Where a usual cause of a difference fits the change (a '+' before a value:
// a reader of numbers that knows no '+'), it is said as a hint; where none
// does, the pair alone is the explanation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checker/judge/hint.h"
#include "checker/judge/verdict.h"

namespace genref::checker {

// What a try of a candidate showed: the program agrees with the reference,
// differs as the case does, or neither (another difference, or a candidate
// that the search may not use).
enum class TryResult { Passes, Fails, Other };

// Runs the program on each text, one result each, in order.
using TryTexts = std::function<std::vector<TryResult>(const std::vector<std::string>& texts)>;

struct NearestPassing {
    std::string failing;  // the case, or the input next to the passing one that fails as it does
    std::string passing;
    // Where the two differ: from `begin` to `failingEnd` in the one that
    // fails, to `passingEnd` in the one that passes.
    std::size_t begin = 0;
    std::size_t failingEnd = 0;
    std::size_t passingEnd = 0;
    // What the one that fails has that the other has not ("a '+' before a
    // value"), and the kind of change as a short name ("plus-sign").
    std::string change;
    std::string kind;
    // A usual cause of a difference that the change makes, without the
    // "likely"; empty where none is known.
    std::string cause;
    // Where the case is a valid input: the one that passes is bad input,
    // which the program rejects as the reference does, for no valid input
    // this near the case passed.
    bool passingIsBadInput = false;
    int64_t tries = 0;
};

// At most this many tries for one case.
inline constexpr int64_t kNearestTries = 400;

// The nearest passing input of `failingCase`, which fails as `v` says (a
// usual cause is said only where it fits that: an operator at the end left
// unchecked where the program accepts what the reference rejects); none
// where no try within `maxTries` passes.
std::optional<NearestPassing> nearestPassing(const std::string& failingCase, const Verdict& v, const TryTexts& tryTexts,
                                             int64_t maxTries = kNearestTries);

// The pair as the report says it: "fails with "1 1\n[+]0\n", passes with
// "1 1\n[]0\n": the only change is a '+' before a value", the part that
// differs in brackets (a long input shown around it), and its usual cause.
Hint describeNearest(const NearestPassing& n);

}  // namespace genref::checker
