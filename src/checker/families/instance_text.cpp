/*
 * Writes matrices and expressions as text, and works out term lists and result shapes from
 * patterns or from existing text. Matrix texts go through one template that fixes the spacing, and
 * the callers differ only in where the values come from. A list of Term is the common form:
 * termsOfPattern and termsOfText make it, while appendExpression, describeChain and resultShape
 * consume it. Random text depends on the order of draws, so reordering calls that share a
 * generator changes the instance.
 */
#include "checker/families/instance_text.h"

#include <charconv>

namespace genref::checker {

int32_t smallValue(Random& random) { return static_cast<int32_t>(random.range(-50, 49)); }

int32_t digitValue(Random& random) { return static_cast<int32_t>(random.range(-9, 9)); }

int32_t anyValue(Random& random) { return random.anyInt32(); }

int32_t edgeValue(Random& random) {
    // Gives a value at most 3 away from the centre, for instance 46338 to 46344. The sum is made
    // in 64 bits before it is narrowed.
    const auto near = [&random](int64_t centre) { return static_cast<int32_t>(centre + random.range(-3, 3)); };
    // Cases 0 to 4 take one number each, and 5, 6 and 7 share the default. The square of 46341 is
    // 2147488281, just above INT32_MAX, and the square of 65536 is 2^32, which is 0 in 32 bits.
    switch (random.below(8)) {
        case 0: return static_cast<int32_t>(INT32_MAX - random.range(0, 3));
        case 1: return static_cast<int32_t>(INT32_MIN + random.range(0, 3));
        case 2: return random.oneIn(2) ? near(46341) : near(-46341);
        case 3: return random.oneIn(2) ? near(65536) : near(-65536);
        case 4: return static_cast<int32_t>(random.range(-1, 1));
        default: return random.anyInt32();
    }
}

void appendInt(std::string& out, int64_t value) {
    char digits[24];
    // The longest 64-bit value, -9223372036854775808, has 20 characters, so the buffer always
    // suffices. to_chars writes no terminating NUL; the end pointer gives the length.
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

namespace {

// Writes rows * cols values taken from `next`.
template <typename Next>
void appendValues(std::string& out, Shape shape, Layout layout, Next next) {
    appendInt(out, shape.rows);
    out += ' ';
    appendInt(out, shape.cols);
    for (int32_t i = 0; i < shape.rows; ++i) {
        for (int32_t j = 0; j < shape.cols; ++j) {
            // The separator goes before a value, so the header's line is ended by the first row. A
            // 2 x 2 reads "2 2\n1 2\n3 4\n" in Lines and "2 2 1 2 3 4" in OneLine, which leaves
            // its end open.
            out += layout == Layout::Lines && j == 0 ? '\n' : ' ';
            appendInt(out, next());
        }
    }
    if (layout == Layout::Lines) out += '\n';
}

}  // namespace

void appendMatrix(std::string& out, Shape shape, const std::vector<int32_t>& values, Layout layout) {
    std::size_t k = 0;
    // The values are taken in row order, so the vector must hold at least rows * cols of them.
    appendValues(out, shape, layout, [&values, &k] { return values[k++]; });
}

void appendRandomMatrix(std::string& out, Shape shape, Random& random, DrawValue draw, Layout layout) {
    appendValues(out, shape, layout, [&random, draw] { return draw(random); });
}

void appendOperator(std::string& out, char op, Layout layout) {
    if (layout == Layout::Lines) {
        out += op;
        out += '\n';
    } else {
        out += ' ';
        out += op;
        out += ' ';
    }
}

void appendExpression(std::string& out, const std::vector<Term>& terms, Random& random, DrawValue draw, Layout layout) {
    bool first = true;
    for (const Term& term : terms) {
        for (std::size_t f = 0; f < term.factors.size(); ++f) {
            // The first term's operator is not written, whatever it is. Inside a term '*' joins
            // the factors.
            if (!first) appendOperator(out, f == 0 ? term.op : '*', layout);
            first = false;
            appendRandomMatrix(out, term.factors[f], random, draw, layout);
        }
    }
    if (layout == Layout::OneLine) out += '\n';
}

std::string describeChain(const std::vector<Term>& terms, const std::function<std::string(Shape, int)>& name) {
    std::string text;
    int index = 0;
    for (const Term& term : terms) {
        for (std::size_t f = 0; f < term.factors.size(); ++f) {
            if (!text.empty()) {
                text += ' ';
                text += f == 0 ? term.op : '*';
                text += ' ';
            }
            text += name(term.factors[f], index++);
        }
    }
    return text;
}

std::string describeTerms(const std::vector<Term>& terms) {
    // After 26 matrices the letters start again at 'A'.
    return describeChain(terms, [](Shape, int index) { return std::string(1, static_cast<char>('A' + index % 26)); });
}

std::vector<Term> termsOfPattern(std::string_view pattern, Shape sum, const std::vector<int32_t>& inner) {
    // First the operators and factor counts, then the shapes.
    std::vector<Term> terms{Term{'+', {}}};
    // Runs parallel to `terms`, so both must grow together. "A - B * C + D" gives the counts 1, 2,
    // 1.
    std::vector<int> factors{0};
    for (const char c : pattern) {
        if (c == '+' || c == '-') {
            terms.push_back(Term{c, {}});
            factors.push_back(0);
        } else if (c != ' ' && c != '*') {
            ++factors.back();
        }
    }
    std::size_t next = 0;
    for (std::size_t t = 0; t < terms.size(); ++t) {
        int32_t rows = sum.rows;
        for (int f = 0; f < factors[t]; ++f) {
            const bool last = f + 1 == factors[t];
            // `next` runs on across the terms. With a 2 x 2 sum and inner count 3, "B * C" becomes
            // 2 x 3 and 3 x 2. `inner` may be empty only when no term has two factors.
            const int32_t cols = last ? sum.cols : inner[next++ % inner.size()];
            terms[t].factors.push_back(Shape{rows, cols});
            rows = cols;
        }
    }
    return terms;
}

std::optional<Shape> resultShape(const std::vector<Term>& terms) {
    std::optional<Shape> sum;
    for (const Term& term : terms) {
        // Each term needs at least one factor. The product keeps the first factor's rows and takes
        // over the columns of each further one: 2 x 3 * 3 x 4 becomes 2 x 4.
        Shape product = term.factors.front();
        for (std::size_t f = 1; f < term.factors.size(); ++f) {
            if (product.cols != term.factors[f].rows) return std::nullopt;
            product.cols = term.factors[f].cols;
        }
        if (sum && (sum->rows != product.rows || sum->cols != product.cols)) return std::nullopt;
        sum = product;
    }
    return sum;
}

namespace {

// Each whole matrix into the terms, by the operator before it.
class TermCollector : public ReadingSink {
public:
    bool matrix(const MatrixAt& m) override {
        if (op_ == '*') {
            terms.back().factors.push_back(m.shape);
        } else {
            terms.push_back(Term{op_, {m.shape}});
        }
        return true;
    }
    bool op(const OperatorAt& o) override {
        op_ = o.op;
        return true;
    }
    std::vector<Term> terms;

private:
    // Starting with '+' makes the first matrix open a term, so there is a term to extend when '*'
    // comes.
    char op_ = '+';
};

}  // namespace

std::vector<Term> termsOfText(std::string_view text) {
    TermCollector c;
    readExpression(text, c);
    return std::move(c.terms);
}

}  // namespace genref::checker
