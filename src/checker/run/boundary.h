// Where a difference that depends on size begins: the shrunk case tried
// again with fewer terms (or factors), rows or columns, down to the largest
// that passes, for instance
//   passes with 100 rows, fails with 101: likely a fixed limit of 100
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "checker/judge/verdict.h"
#include "checker/shrink/shrink.h"

namespace genref::checker {

// What the program does on an input: its verdict against the reference.
using Verdicts = std::function<Verdict(const std::string& text)>;

// The measure of an input that a boundary counts.
enum class Measure { Terms, Factors, Rows, Columns };

struct Boundary {
    Measure measure = Measure::Terms;
    int64_t passes = 0;  // the largest count tried that agrees
    int64_t fails = 0;   // the smallest count known to differ as the case does
};

// The boundary of a crash, a time limit or an exit status on `text`, a
// valid input of matrices and operators laid out in plain tokens, that
// differs as `v` says: the first measure in the order above whose cut
// agrees. For a time limit only half the count is tried (a try that fails
// takes the whole limit); otherwise a bisection of a few dozen runs at most.
// Only cuts that `admissible` lets through count (so that a cut product whose
// sizes no longer fit is not taken for one that passes). None when the input
// does not read as such or no cut agrees.
std::optional<Boundary> findBoundary(const std::string& text, const Verdict& v, const Verdicts& verdictOf,
                                     const Admissible& admissible);

// "passes with 100 rows, fails with 101: likely a fixed limit of 100"; the
// cause always a hint.
std::string describeBoundary(const Boundary& b, const Verdict& v);

}  // namespace genref::checker
