/*
 * Turns an input into parts that can be edited and joins them up again. Two sinks listen to the
 * same readExpression pass: one keeps offsets, the other copies text that no longer depends on the
 * input. Whatever the reader did not accept is carried along as the rest, which is what lets the
 * writing side restore the input exactly. The remaining functions work on the parsed form, listing
 * its gaps for rewriting or grouping its matrices into products.
 */
#include "checker/input/expression.h"

#include <algorithm>
#include <iterator>

namespace genref::checker {

namespace {

// Collects the parts' spans.
class Outliner : public ReadingSink {
public:
    bool matrix(const MatrixAt& m) override {
        outline.matrices.push_back(m.span);
        outline.shapes.push_back(m.shape);
        return true;
    }
    bool op(const OperatorAt& o) override {
        outline.operators.push_back(o.span);
        return true;
    }
    ExpressionOutline outline;
};

// Collects the parts' text: each number into the matrix being read, which is
// kept once whole.
class Transcriber : public ReadingSink {
public:
    // Holds a view, so the input must outlive this object; the finished expression owns its
    // strings.
    explicit Transcriber(std::string_view text) : text_(text) {}

    bool number(const NumberAt& n) override {
        numbers_.push_back(NumberText{std::string(part(n.gap, n.begin)), std::string(part(n.begin, n.end)), n.value});
        return true;
    }
    // The reader reports a matrix after its two counts and all its values, so entries 0 and 1
    // exist. For "1 2 7 8" they are the counts 1 and 2, and 7 and 8 become the values. Clearing
    // makes the next row count entry 0 again.
    bool matrix(const MatrixAt&) override {
        MatrixText m;
        m.rows = std::move(numbers_[0]);
        m.cols = std::move(numbers_[1]);
        m.values.assign(std::make_move_iterator(numbers_.begin() + 2), std::make_move_iterator(numbers_.end()));
        numbers_.clear();
        expression.matrices.push_back(std::move(m));
        return true;
    }
    bool op(const OperatorAt& o) override {
        // The span's last byte is the operator itself, so the gap stops one byte earlier.
        expression.operators.push_back(OperatorText{std::string(part(o.span.begin, o.span.end - 1)), o.op});
        return true;
    }

    ExpressionText expression;

private:
    std::string_view part(std::size_t begin, std::size_t end) const { return text_.substr(begin, end - begin); }

    std::string_view text_;
    std::vector<NumberText> numbers_;
};

void append(std::string& out, const NumberText& n) {
    out += n.gap;
    out += n.text;
}

}  // namespace

ExpressionOutline outlineExpression(std::string_view text) {
    Outliner o;
    o.outline.rest = readExpression(text, o).rest;
    return std::move(o.outline);
}

ExpressionText parseExpression(std::string_view text) {
    Transcriber t(text);
    // Numbers of an unfinished matrix are dropped with the sink, but their text survives, because
    // the rest begins before that matrix.
    t.expression.rest = std::string(text.substr(readExpression(text, t).rest));
    return std::move(t.expression);
}

void appendMatrixText(std::string& out, const MatrixText& m) {
    append(out, m.rows);
    append(out, m.cols);
    for (const NumberText& v : m.values) append(out, v);
}

std::string renderWith(const ExpressionText& e,
                       const std::function<const MatrixText*(std::size_t, MatrixText& scratch)>& replaced) {
    std::string out;
    MatrixText scratch;
    for (std::size_t i = 0; i < e.matrices.size(); ++i) {
        // The pointer may refer to `scratch`, which the next round can overwrite, so it is written
        // out at once.
        const MatrixText* m = replaced(i, scratch);
        appendMatrixText(out, m != nullptr ? *m : e.matrices[i]);
        if (i < e.operators.size()) {
            out += e.operators[i].gap;
            out += e.operators[i].op;
        }
    }
    out += e.rest;
    return out;
}

// The result points into the strings of `e`: adding or removing its matrices, values or operators
// can leave the pointers dangling.
std::vector<PlainGap> plainGaps(ExpressionText& e) {
    std::vector<PlainGap> gaps;
    for (std::size_t m = 0; m < e.matrices.size(); ++m) {
        MatrixText& x = e.matrices[m];
        gaps.push_back({&x.rows.gap, m == 0 ? "" : "\n"});
        gaps.push_back({&x.cols.gap, " "});
        // Negative counts can come with values, as in -2 x -3 with six; a width of 1 then puts
        // each on its own line and keeps the modulo below valid. For 2 x 3, values 0 and 3 start
        // lines.
        const std::size_t cols = x.cols.value > 0 ? static_cast<std::size_t>(x.cols.value) : 1;
        for (std::size_t j = 0; j < x.values.size(); ++j)
            gaps.push_back({&x.values[j].gap, j % cols == 0 ? "\n" : " "});
        if (m < e.operators.size()) gaps.push_back({&e.operators[m].gap, "\n"});
    }
    // An empty rest passes this test too, so an input without a final newline gets one.
    const bool restIsSpace = std::all_of(e.rest.begin(), e.rest.end(), isFormatSpace);
    if (!e.matrices.empty() && restIsSpace) gaps.push_back({&e.rest, "\n"});
    return gaps;
}

std::string render(const ExpressionText& e) {
    return renderWith(e, [](std::size_t, MatrixText&) -> const MatrixText* { return nullptr; });
}

std::vector<TermRange> termsOf(std::size_t matrices, const std::function<char(std::size_t)>& opAfter) {
    std::vector<TermRange> terms;
    for (std::size_t i = 0; i < matrices; ++i) {
        // Testing i == 0 first avoids asking for operator -1 and ensures that terms.back() exists.
        // A * B + C gives [0, 1] and [2, 2].
        if (i == 0 || opAfter(i - 1) != '*') {
            terms.push_back({i, i});
        } else {
            terms.back().last = i;
        }
    }
    return terms;
}

std::vector<TermRange> termsOf(const ExpressionText& e) {
    return termsOf(e.matrices.size(), [&e](std::size_t i) { return e.operators[i].op; });
}

}  // namespace genref::checker
