// The likely cause of a wrong result: the input evaluated again under the
// wrong readings of the homework that real solutions have (arithmetic that
// does not wrap at 32 bits, '*' without precedence, a sum grouped from the
// right, ...), and the first whose printed result is the solution's output
// byte for byte. It is a hint for the student, never a verdict: the output
// matches that reading, which does not prove that the solution reads the
// homework so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace genref::checker {

struct Cause {
    std::string reading;   // a short name of the wrong reading: "no-wrap", "no-precedence", ...
    std::string sentence;  // what to tell the student: "the result differs by a multiple of 2^32: likely ..."
};

// Inputs are evaluated again only while that stays quick: nothing is claimed
// for an input longer than kCauseInputLimit bytes, or whose correct
// evaluation takes more than kCauseWorkLimit steps (a value read or a
// multiply-add each); a wrong reading that takes more is skipped. Each of the
// twenty or so readings costs at most that much, and none recurses.
inline constexpr std::size_t kCauseInputLimit = std::size_t{8} << 20;
inline constexpr int64_t kCauseWorkLimit = 4'000'000;

// The wrong reading of `input` (an expression the reference accepts, whose
// output is `expectedOut`) that gives `actualOut`. Nothing when the outputs
// are equal, when the input is not a valid expression of matrices with rows
// and columns, when the reference's output is not what this module computes
// for it (another reference program), when it is too large, or when no
// reading matches.
//
// Besides the whole readings two rules look at the cells of a result of the
// reference's shape: every cell that differs differs by a multiple of 2^32
// (arithmetic of any width beyond 32 bits), or every cell that differs is
// -2147483648 in the reference's output (its printing or negation). A
// reading that matches only some cells is not claimed: the output then shows
// another fault as well, and which one explains it is a guess.
std::optional<Cause> likelyCause(std::string_view input, std::string_view expectedOut, std::string_view actualOut);

}  // namespace genref::checker
