// An input's whole matrices by where their numbers end, for the passes that
// change sizes: they copy the text of every value they keep from the input
// itself. Four bytes a value, where a parse into text (ExpressionText) takes
// dozens, so that a big input's sizes shrink within a small multiple of its
// own size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/input/reader.h"

namespace genref::checker::shrinking {

struct NumberedMatrix {
    std::size_t begin = 0;      // where the white space before it begins
    std::size_t rowsBegin = 0;  // the row count's sign and digits
    std::size_t rowsEnd = 0;
    std::size_t colsBegin = 0;  // the column count's
    std::size_t colsEnd = 0;
    Shape shape;
    std::vector<uint32_t> ends;  // where each value ends, less colsEnd

    std::size_t end() const { return colsEnd + (ends.empty() ? 0 : ends.back()); }
    // Value k with the white space before it.
    Span value(std::size_t k) const { return {colsEnd + (k == 0 ? 0 : ends[k - 1]), colsEnd + ends[k]}; }
};

struct Numbered {
    std::string text;
    std::vector<NumberedMatrix> matrices;
    std::vector<Span> operators;  // each with the white space before it; the operator is its last byte
    std::size_t rest = 0;         // where what follows the last matrix (or its operator) begins

    char op(std::size_t i) const { return text[operators[i].end - 1]; }
    std::string_view part(Span s) const { return std::string_view(text).substr(s.begin, s.end - s.begin); }
    std::vector<Shape> shapes() const;
};

// The input numbered; one with a matrix whose values take 4 GiB or more, as
// no matrices at all.
Numbered numberedOf(const std::string& input);

// The input written again, each matrix that `replaced` writes (it appends
// matrix m to `out` and returns true) in its place, the others as they were.
std::string renderNumbered(const Numbered& x, const std::function<bool(std::size_t m, std::string& out)>& replaced);

// Matrix m's header, white space and all, with the counts rows and cols.
void appendHeader(std::string& out, const Numbered& x, std::size_t m, int32_t rows, int32_t cols);

}  // namespace genref::checker::shrinking
