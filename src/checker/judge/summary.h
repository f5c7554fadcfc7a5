// Reports that fit a screen: an input too long to show described by its
// shapes and size, a wrong matrix by its shape and the cells that differ,
// instead of pages of numbers. The full texts are in the folder the report
// names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace genref::checker {

// Whether a text shows as it is in at most `maxLines` lines of at most
// kShownLineBytes bytes each.
bool fitsAsItIs(std::string_view text, std::size_t maxLines);

// The input's expression in shapes: "a 101 x 1 matrix", "1023 x 1 * 1 x 1024",
// equal terms in a row folded ("101 terms of 1 x 1"), long chains folded
// ("2 x 2 * ... (5000 factors) ... * 2 x 2"), a long sum shown at its ends,
// and what follows the last matrix when that is more than white space.
std::string describeShapes(std::string_view input);

// The shapes and the size: "a 141 x 141 matrix; 65 850 bytes in 142 lines".
std::string describeInput(std::string_view input);

// A program's output read as a result: an "R C" line, then R lines of C
// integers. Blanks, tabs and carriage returns may stand around the numbers
// and the last newline may be missing, so that a result laid out wrongly
// still reads as one.
struct MatrixShape {
    int64_t rows = 0;
    int64_t cols = 0;
};
std::optional<MatrixShape> readResultShape(std::string_view output);

// How `actual` differs from `expected` in at most about `maxLines` lines,
// each starting with `indent`; empty when they are equal. Outputs that show
// as they are get showDifference's line by line report. Longer results are
// summed up: a wrong shape as such ("a 2 x 3 result instead of 3 x 2"), wrong
// values by how many cells differ, where (a row, a column, every cell) and
// the first of them ("row 3, column 17: expected 5, got 6"); the right
// numbers laid out otherwise, and anything else, line by line with long
// lines cut.
std::string showOutputDifference(std::string_view expected, std::string_view actual, std::size_t maxLines,
                                 const std::string& indent);

}  // namespace genref::checker
