#include "checker/input/expression.h"

#include <iterator>

namespace genref::checker {

std::size_t readNumberAt(std::string_view text, std::size_t pos, int32_t* value) {
    const char* p = text.data() + pos;
    if (parseIntPlain(p, text.data() + text.size(), value) != ParseStatus::Ok) return pos;
    return static_cast<std::size_t>(p - text.data());
}

int64_t valueCount(int32_t rows, int32_t cols) {
    if ((rows > 0 && cols > 0) || (rows < 0 && cols < 0)) return int64_t{rows} * int64_t{cols};
    return 0;
}

namespace {

// Follows the expression layout and notes where each matrix and operator
// stands.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ExpressionOutline outline() {
        ExpressionOutline o;
        for (;;) {
            const std::size_t start = pos_;
            if (!matrix()) break;
            o.matrices.push_back(Span{start, pos_});
            const std::size_t before = pos_;
            skipSpace();
            if (pos_ == text_.size()) {
                pos_ = before;  // the white space after the last matrix stays in `rest`
                break;
            }
            const char c = text_[pos_];
            if (c != '+' && c != '-' && c != '*') {
                pos_ = before;
                break;
            }
            ++pos_;
            o.operators.push_back(Span{before, pos_});
        }
        o.rest = pos_;
        return o;
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && isFormatSpace(text_[pos_])) ++pos_;
    }

    // One number with the white space before it; on failure nothing is taken.
    bool number(int32_t* value) {
        const std::size_t start = pos_;
        skipSpace();
        const std::size_t end = readNumberAt(text_, pos_, value);
        if (end == pos_) {
            pos_ = start;
            return false;
        }
        pos_ = end;
        return true;
    }

    // A whole matrix, or nothing: a header whose values do not all follow
    // (or whose counts the program cannot hold) is left to `rest`.
    bool matrix() {
        const std::size_t start = pos_;
        int32_t rows = 0;
        int32_t cols = 0;
        if (!number(&rows) || !number(&cols) || (rows < 0 && cols > 0) || (rows > 0 && cols < 0)) {
            pos_ = start;
            return false;
        }
        const int64_t count = valueCount(rows, cols);
        // Each value takes at least two bytes but the first: no need to try
        // when the rest of the text cannot hold them.
        if (count > static_cast<int64_t>(text_.size() - pos_) / 2 + 1) {
            pos_ = start;
            return false;
        }
        for (int64_t k = 0; k < count; ++k) {
            int32_t value = 0;
            if (!number(&value)) {
                pos_ = start;
                return false;
            }
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The numbers of a matrix that the parser found whole in `span`.
MatrixText matrixIn(std::string_view text, Span span) {
    std::vector<NumberText> numbers;
    std::size_t p = span.begin;
    while (p < span.end) {
        NumberText n;
        const std::size_t start = p;
        while (isFormatSpace(text[p])) ++p;
        const std::size_t end = readNumberAt(text, p, &n.value);
        n.gap = std::string(text.substr(start, p - start));
        n.text = std::string(text.substr(p, end - p));
        numbers.push_back(std::move(n));
        p = end;
    }
    MatrixText m;
    m.rows = std::move(numbers[0]);
    m.cols = std::move(numbers[1]);
    m.values.assign(std::make_move_iterator(numbers.begin() + 2), std::make_move_iterator(numbers.end()));
    return m;
}

void append(std::string& out, const NumberText& n) {
    out += n.gap;
    out += n.text;
}

}  // namespace

ExpressionOutline outlineExpression(std::string_view text) { return Parser(text).outline(); }

ExpressionText parseExpression(std::string_view text) {
    const ExpressionOutline o = outlineExpression(text);
    ExpressionText e;
    e.matrices.reserve(o.matrices.size());
    for (const Span& m : o.matrices) e.matrices.push_back(matrixIn(text, m));
    for (const Span& op : o.operators) {
        e.operators.push_back(
            OperatorText{std::string(text.substr(op.begin, op.end - 1 - op.begin)), text[op.end - 1]});
    }
    e.rest = std::string(text.substr(o.rest));
    return e;
}

void appendMatrix(std::string& out, const MatrixText& m) {
    append(out, m.rows);
    append(out, m.cols);
    for (const NumberText& v : m.values) append(out, v);
}

std::string renderWith(const ExpressionText& e,
                       const std::function<const MatrixText*(std::size_t, MatrixText& scratch)>& replaced) {
    std::string out;
    MatrixText scratch;
    for (std::size_t i = 0; i < e.matrices.size(); ++i) {
        const MatrixText* m = replaced(i, scratch);
        appendMatrix(out, m != nullptr ? *m : e.matrices[i]);
        if (i < e.operators.size()) {
            out += e.operators[i].gap;
            out += e.operators[i].op;
        }
    }
    out += e.rest;
    return out;
}

std::string render(const ExpressionText& e) {
    return renderWith(e, [](std::size_t, MatrixText&) -> const MatrixText* { return nullptr; });
}

std::vector<TermRange> termsOf(const ExpressionText& e) {
    std::vector<TermRange> terms;
    for (std::size_t i = 0; i < e.matrices.size(); ++i) {
        if (i == 0 || e.operators[i - 1].op != '*') {
            terms.push_back({i, i});
        } else {
            terms.back().last = i;
        }
    }
    return terms;
}

}  // namespace genref::checker
