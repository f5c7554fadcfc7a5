/*
 * Records where an expression's numbers and operators lie, and writes the expression again from
 * those offsets. The reader calls Numberer, which fills one matrix at a time and adds it to the
 * list only when the reader reports it whole. Rendering then copies matrices, operators and the
 * remaining text in order, letting the caller replace chosen matrices.
 */
#include "checker/shrink/numbered.h"

#include <limits>

namespace genref::checker::shrinking {

namespace {

// Collects the numbers' ends into the matrix being read, which is kept once
// whole.
class Numberer : public ReadingSink {
public:
    explicit Numberer(Numbered& x) : x_(x) {}

    bool number(const NumberAt& n) override {
        // The first number is the row count, the second the column count, and the later ones
        // values.
        if (header_ == 0) {
            current_ = NumberedMatrix{};
            current_.begin = n.gap;
            current_.rowsBegin = n.begin;
            current_.rowsEnd = n.end;
        } else if (header_ == 1) {
            current_.colsBegin = n.begin;
            current_.colsEnd = n.end;
        } else {
            // Stored relative to colsEnd to fit 32 bits: with colsEnd 10, values ending at 12 and
            // 15 are kept as 2 and 5. Returning false ends the reading as Stopped.
            const std::size_t end = n.end - current_.colsEnd;
            if (end > std::numeric_limits<uint32_t>::max()) return false;
            current_.ends.push_back(static_cast<uint32_t>(end));
        }
        ++header_;
        return true;
    }
    bool matrix(const MatrixAt& m) override {
        current_.shape = m.shape;
        x_.matrices.push_back(std::move(current_));
        current_ = NumberedMatrix{};
        // Without this reset the next matrix's row count would be taken for a value.
        header_ = 0;
        return true;
    }
    bool op(const OperatorAt& o) override {
        x_.operators.push_back(o.span);
        return true;
    }

private:
    Numbered& x_;
    NumberedMatrix current_;
    std::size_t header_ = 0;  // the numbers of the current matrix read so far
};

std::string_view between(const std::string& text, std::size_t begin, std::size_t end) {
    return std::string_view(text).substr(begin, end - begin);
}

}  // namespace

std::vector<Shape> Numbered::shapes() const {
    std::vector<Shape> out;
    out.reserve(matrices.size());
    for (const NumberedMatrix& m : matrices) out.push_back(m.shape);
    return out;
}

Numbered numberedOf(const std::string& input) {
    Numbered x;
    x.text = input;
    Numberer n(x);
    const ReadEnd end = readExpression(input, n);
    if (end.ending == ReadEnding::Stopped) {
        // A matrix too long to number: the input as no matrices at all.
        x.matrices.clear();
        x.operators.clear();
        // `rest` is still 0 here, so renderNumbered gives back the whole text unchanged.
        return x;
    }
    x.rest = end.rest;
    return x;
}

std::string renderNumbered(const Numbered& x, const std::function<bool(std::size_t m, std::string& out)>& replaced) {
    std::string out;
    for (std::size_t i = 0; i < x.matrices.size(); ++i) {
        const NumberedMatrix& m = x.matrices[i];
        // A `replaced` that returns false must have appended nothing, or its text would stand
        // before the original matrix.
        if (!replaced(i, out)) out += between(x.text, m.begin, m.end());
        // The last matrix has an operator after it only when the input ends in one.
        if (i < x.operators.size()) out += x.part(x.operators[i]);
    }
    out += std::string_view(x.text).substr(x.rest);
    return out;
}

void appendHeader(std::string& out, const Numbered& x, std::size_t m, int32_t rows, int32_t cols) {
    const NumberedMatrix& n = x.matrices[m];
    out += between(x.text, n.begin, n.rowsBegin);
    out += std::to_string(rows);
    out += between(x.text, n.rowsEnd, n.colsBegin);
    out += std::to_string(cols);
}

}  // namespace genref::checker::shrinking
