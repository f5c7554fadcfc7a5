// Building blocks of the families' texts: numbers, matrices and whole
// expressions of products and sums, in the generator's layout (a line for the
// header, one per row and one per operator) or all on one line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/families/random.h"
#include "checker/input/reader.h"

namespace genref::checker {

enum class Layout { Lines, OneLine };

// One term of a sum: the operator before it ('+' for the first term) and the
// shapes of its factors, multiplied left to right (one factor: a plain matrix).
struct Term {
    char op;
    std::vector<Shape> factors;
};

// How the values of a random matrix are drawn.
using DrawValue = int32_t (*)(Random& random);
int32_t smallValue(Random& random);  // -50 .. 49, the generator's own range
int32_t digitValue(Random& random);  // -9 .. 9
int32_t anyValue(Random& random);    // the whole 32-bit range, each equally likely
// The whole range, but often near the limits and at the values whose squares
// just wrap (46341, 65536), and at 0 and +-1.
int32_t edgeValue(Random& random);

void appendInt(std::string& out, int64_t value);

// A matrix of the given values (rows * cols of them, row by row).
void appendMatrix(std::string& out, Shape shape, const std::vector<int32_t>& values, Layout layout);
// A matrix of random values: a sign is written only where a value is negative.
void appendRandomMatrix(std::string& out, Shape shape, Random& random, DrawValue draw, Layout layout);
// An operator between two matrices: on a line of its own, or between blanks.
void appendOperator(std::string& out, char op, Layout layout);

// The terms as one expression of random matrices; with Layout::OneLine a
// newline ends the text.
void appendExpression(std::string& out, const std::vector<Term>& terms, Random& random, DrawValue draw, Layout layout);

// The expression's operators between blanks, each matrix named by `name`
// (from its shape and its place, counted from 0).
std::string describeChain(const std::vector<Term>& terms, const std::function<std::string(Shape, int)>& name);

// "A - B * C + D": the expression's operators, a letter for each matrix.
std::string describeTerms(const std::vector<Term>& terms);

// Terms from a pattern like "A - B * C + D" (operators between blanks, any
// letters for the matrices), every matrix of the sum's shape `sum` where it
// stands alone, and every product chain from sum.rows to sum.cols with inner
// counts from `inner` (cycled).
std::vector<Term> termsOfPattern(std::string_view pattern, Shape sum, const std::vector<int32_t>& inner);

// The shape of the result when every size fits, or nothing.
std::optional<Shape> resultShape(const std::vector<Term>& terms);

// The terms of an instance's text, as far as its matrices are whole.
std::vector<Term> termsOfText(std::string_view text);

}  // namespace genref::checker
