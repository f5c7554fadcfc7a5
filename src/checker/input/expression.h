// An input held as the text of its matrices and operators, each number with
// the white space before it, so that it can be changed piece by piece and
// written back: rendering an unchanged parse gives the input byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/input/reader.h"

namespace genref::checker {

struct NumberText {
    std::string gap;   // the white space before the number
    std::string text;  // its sign and digits as written
    int32_t value = 0;
};

struct MatrixText {
    NumberText rows;
    NumberText cols;
    std::vector<NumberText> values;  // as many as the header asks for
};

struct OperatorText {
    std::string gap;  // the white space between the matrix before it and the operator
    char op = '+';
};

// As far as the input follows the expression layout. operators[i] follows
// matrices[i]; there are as many operators as matrices, or one fewer. The
// white space before an operator is taken whatever it holds, so that an input
// whose fault is a tab or a carriage return there still parses; anything
// else that does not fit, and what follows it, is left in `rest`, as is the
// white space after the last matrix.
struct ExpressionText {
    std::vector<MatrixText> matrices;
    std::vector<OperatorText> operators;
    std::string rest;
};

ExpressionText parseExpression(std::string_view text);

// Where the parts of an input stand, without their text: for long inputs,
// whose parts are only dropped or kept. Each matrix's span holds the white
// space before it; each operator's the white space before it and the
// operator (its last byte); `rest` is where the rest begins.
struct ExpressionOutline {
    std::vector<Span> matrices;
    std::vector<Shape> shapes;  // each matrix's counts
    std::vector<Span> operators;
    std::size_t rest = 0;
};
ExpressionOutline outlineExpression(std::string_view text);
std::string render(const ExpressionText& e);
// The same but for the matrices that `replaced` gives (it returns null to
// keep a matrix; `scratch` is room for the one it gives), written without
// copying the rest.
std::string renderWith(const ExpressionText& e,
                       const std::function<const MatrixText*(std::size_t, MatrixText& scratch)>& replaced);
void appendMatrixText(std::string& out, const MatrixText& m);

// The white space of an expression, each gap in order with the text the
// plain layout gives it: a header line, a line per row, each operator on a
// line of its own, a newline at the end (when the rest is only white space).
struct PlainGap {
    std::string* at;
    const char* plain;
};
std::vector<PlainGap> plainGaps(ExpressionText& e);

// The terms of the sum: each a range [first, last] of matrix indices joined
// by '*'.
struct TermRange {
    std::size_t first;
    std::size_t last;
};
std::vector<TermRange> termsOf(const ExpressionText& e);
// The same for matrices joined by operators[i] (after matrix i).
std::vector<TermRange> termsOf(std::size_t matrices, const std::function<char(std::size_t)>& opAfter);

}  // namespace genref::checker
