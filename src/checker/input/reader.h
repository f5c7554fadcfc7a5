// The checker's one reading of an input by the homework's grammar: matrices
// (a row count, a column count and their values by the "%d" rules, any white
// space between them) joined by '+', '-' and '*'. It loses nothing: it says
// where every number, matrix and operator stands, white space and all, and
// why and where the reading ended; everything else in the checker that looks
// at an input's structure (its text form for shrinking, the reasons for bad
// input, the shapes of an instance) is built on it.
//
// It is more lenient than the solver in one place only: the white space
// between a matrix and the operator after it is taken whatever it holds (the
// solver wants blanks and newlines there), so that an input whose fault is a
// tab or a carriage return there still reads as an expression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/number_read.h"
#include "text/white_space.h"

namespace genref::checker {

// The program's own white space (blank, \t, \n, \v, \f, \r, as "%d"
// skips it) and digits, for the characters of a text.
inline bool isFormatSpace(char c) { return isSpace(static_cast<unsigned char>(c)); }
inline bool isDecimalDigit(char c) { return isDigit(static_cast<unsigned char>(c)); }

// A matrix's row and column counts.
struct Shape {
    int32_t rows = 0;
    int32_t cols = 0;
    bool operator==(const Shape&) const = default;
};

// "2 x 3"
std::string describeShape(Shape shape);

// Values a header asks for: rows * cols when both are positive or both
// negative, otherwise none.
int64_t valueCount(int32_t rows, int32_t cols);

// Reads a number by the "%d" rules at text[pos...] (no white space skipped):
// an optional sign and one or more digits within the signed 32-bit range.
// Returns the position after it, or `pos` when no such number stands there.
std::size_t readNumberAt(std::string_view text, std::size_t pos, int32_t* value);

// [begin, end) in the input.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// One number: the white space before it from `gap`, its sign and digits in
// [begin, end).
struct NumberAt {
    std::size_t gap = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    int32_t value = 0;
};

// A whole matrix: `span` holds the white space before it, `start` is where
// its row count begins.
struct MatrixAt {
    Span span;
    std::size_t start = 0;
    Shape shape;
};

// An operator after a matrix: `span` holds the white space before it and the
// operator, its last byte.
struct OperatorAt {
    Span span;
    char op = '+';
};

// Told of the parts of the input in reading order. The numbers of a matrix
// come before the matrix, which is told of only when whole; numbers after
// the last whole matrix belong to none. Each returns whether to read on.
class ReadingSink {
public:
    ReadingSink() = default;
    ReadingSink(const ReadingSink&) = default;
    ReadingSink& operator=(const ReadingSink&) = default;
    virtual ~ReadingSink() = default;
    virtual bool number(const NumberAt& /*n*/) { return true; }
    virtual bool matrix(const MatrixAt& /*m*/) { return true; }
    virtual bool op(const OperatorAt& /*o*/) { return true; }
};

// Why the reading ended.
enum class ReadEnding {
    Whole,          // after a matrix, nothing but white space
    NotAnOperator,  // after a matrix, white space and then something else than an operator
    NoMatrix,       // a matrix where one was wanted could not be read whole
    MixedSigns,     // a header with one negative and one positive count (the solver's allocation report)
    Stopped,        // the sink asked to stop
};

// Which number of a matrix was missing.
enum class Part { Rows, Cols, Value };

struct ReadEnd {
    ReadEnding ending = ReadEnding::Whole;
    // Where the rest, that no whole matrix or operator took, begins: after
    // the last matrix, or after the operator whose matrix could not be read.
    std::size_t rest = 0;
    // NoMatrix: where the missing number should stand (the first byte that
    // is not white space, or the end of the input), which one it is, the
    // counts read before it, the values read, and whether what stands there
    // is a number outside the 32-bit range.
    std::size_t at = 0;
    Part part = Part::Rows;
    Shape header;
    int64_t valuesRead = 0;
    bool outOfRange = false;
};

ReadEnd readExpression(std::string_view text, ReadingSink& sink);

}  // namespace genref::checker
