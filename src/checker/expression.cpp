/*
 * Splits a text into matrices, the operators after them and a remainder, so that joining the
 * pieces gives the text back byte for byte. parseExpression runs a Parser, which takes a matrix
 * and an operator in turn until one does not fit and leaves what follows in `rest`; render joins
 * the pieces again, and termsOf groups the matrices into products. Malformed text is no error
 * here: it ends up in `rest`. The round trip holds because numbers and operators keep the white
 * space before them and a failed step puts pos_ back.
 */
#include "expression.h"

namespace genref::checker {

// Returns the end of the number, or `pos` itself when there is none or it does not fit in 32 bits;
// *value is then left untouched.
std::size_t readNumberAt(std::string_view text, std::size_t pos, int32_t* value) {
    std::size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p == text.size() || !isDecimalDigit(text[p])) return pos;
    uint64_t magnitude = 0;
    while (p < text.size() && isDecimalDigit(text[p])) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[p] - '0');
        // Checked after each digit, so the multiplication cannot overflow 64 bits however long the
        // number is; leading zeros do no harm.
        if (magnitude > 2147483648u) return pos;
        ++p;
    }
    if (!negative && magnitude > 2147483647u) return pos;
    // Negated as unsigned, since 2147483648 does not fit an int32_t: 0u - 2147483648 is 2147483648
    // again, which converts to -2147483648.
    const auto bits = static_cast<uint32_t>(magnitude);
    *value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return p;
}

// Two negative counts multiply to a positive one: -2 and -3 claim 6 values.
int64_t valueCount(int32_t rows, int32_t cols) {
    if ((rows > 0 && cols > 0) || (rows < 0 && cols < 0)) return int64_t{rows} * int64_t{cols};
    return 0;
}

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ExpressionText parse() {
        ExpressionText e;
        for (;;) {
            MatrixText m;
            if (!matrix(&m)) break;
            e.matrices.push_back(std::move(m));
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
            // The operator is kept even if no matrix follows: "1 1 5 + x" gives one matrix, one
            // operator and " x" in `rest`.
            e.operators.push_back(OperatorText{std::string(text_.substr(before, pos_ - before)), c});
            ++pos_;
        }
        e.rest = std::string(text_.substr(pos_));
        return e;
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && isFormatSpace(text_[pos_])) ++pos_;
    }

    // One number with the white space before it; on failure nothing is taken.
    bool number(NumberText* n) {
        const std::size_t start = pos_;
        skipSpace();
        const std::size_t at = pos_;
        const std::size_t end = readNumberAt(text_, at, &n->value);
        if (end == at) {
            pos_ = start;
            return false;
        }
        n->gap = std::string(text_.substr(start, at - start));
        n->text = std::string(text_.substr(at, end - at));
        pos_ = end;
        return true;
    }

    // A whole matrix, or nothing: a header whose values do not all follow
    // (or whose counts the program cannot hold) is left to `rest`.
    bool matrix(MatrixText* m) {
        const std::size_t start = pos_;
        if (!number(&m->rows) || !number(&m->cols) || (m->rows.value < 0) != (m->cols.value < 0)) {
            pos_ = start;
            return false;
        }
        const int64_t count = valueCount(m->rows.value, m->cols.value);
        // Each value takes at least two bytes but the first: no need to try
        // when the rest of the text cannot hold them.
        if (count > static_cast<int64_t>(text_.size() - pos_) / 2 + 1) {
            pos_ = start;
            return false;
        }
        m->values.resize(static_cast<std::size_t>(count));
        for (NumberText& v : m->values) {
            if (!number(&v)) {
                pos_ = start;
                m->values.clear();
                return false;
            }
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void append(std::string& out, const NumberText& n) {
    out += n.gap;
    out += n.text;
}

}  // namespace

ExpressionText parseExpression(std::string_view text) { return Parser(text).parse(); }

std::string render(const ExpressionText& e) {
    std::string out;
    for (std::size_t i = 0; i < e.matrices.size(); ++i) {
        const MatrixText& m = e.matrices[i];
        append(out, m.rows);
        append(out, m.cols);
        for (const NumberText& v : m.values) append(out, v);
        if (i < e.operators.size()) {
            out += e.operators[i].gap;
            out += e.operators[i].op;
        }
    }
    out += e.rest;
    return out;
}

// operators[i - 1] stands between matrices i - 1 and i, so A - B * C + D gives the ranges 0..0,
// 1..2 and 3..3.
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
