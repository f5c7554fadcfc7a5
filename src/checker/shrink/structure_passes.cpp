// The passes on an input's structure: terms and factors dropped, sums and
// products worked out into the matrix they give.
#include <cstdint>
#include <memory>

#include "checker/input/expression.h"
#include "checker/input/matrix_values.h"
#include "checker/shrink/outline.h"
#include "checker/shrink/passes.h"

namespace genref::checker::shrinking {

namespace {

// A matrix's values, for sums and products that wrap around in 32 bits as
// the reference's do.
using Values = MatrixValues<Modulo32>;

std::optional<Values> valuesOf(const MatrixText& m) {
    if (m.rows.value < 1 || m.cols.value < 1) return std::nullopt;
    Values x{m.rows.value, m.cols.value, {}};
    x.v.reserve(m.values.size());
    for (const NumberText& n : m.values) x.v.push_back(Modulo32::from(n.value));
    return x;
}

// Products larger than this many multiply-adds are not worked out.
constexpr int64_t kLargestProduct = int64_t{1} << 21;

std::optional<Values> productOf(const Values& a, const Values& b) {
    if (a.cols != b.rows || a.rows * a.cols * b.cols > kLargestProduct) return std::nullopt;
    return product(a, b);
}

// a + b, or a - b when `subtract`; nothing when the shapes differ.
std::optional<Values> combined(const Values& a, const Values& b, bool subtract) {
    if (a.rows != b.rows || a.cols != b.cols) return std::nullopt;
    Values c = a;
    combineInto(c, b, subtract);
    return c;
}

// The matrix of these values in the plain layout, after `gap`.
MatrixText written(const Values& x, const std::string& gap) {
    MatrixText m;
    m.rows = NumberText{gap, std::to_string(x.rows), static_cast<int32_t>(x.rows)};
    m.cols = NumberText{" ", std::to_string(x.cols), static_cast<int32_t>(x.cols)};
    for (std::size_t i = 0; i < x.v.size(); ++i) {
        const auto value = static_cast<int32_t>(x.v[i]);
        m.values.push_back(
            NumberText{i % static_cast<std::size_t>(x.cols) == 0 ? "\n" : " ", std::to_string(value), value});
    }
    return m;
}

// The value of a term's chain, where every factor fits the next.
std::optional<Values> termValue(const ExpressionText& e, const TermRange& t) {
    std::optional<Values> v = valuesOf(e.matrices[t.first]);
    for (std::size_t i = t.first + 1; v && i <= t.last; ++i) {
        const std::optional<Values> f = valuesOf(e.matrices[i]);
        v = f ? productOf(*v, *f) : std::nullopt;
    }
    return v;
}

// The whole expression worked out into the one matrix it gives.
std::optional<std::string> wholeWorkedOut(const ExpressionText& e, const std::vector<TermRange>& terms) {
    std::optional<Values> total;
    for (std::size_t t = 0; t < terms.size(); ++t) {
        const std::optional<Values> v = termValue(e, terms[t]);
        if (!v) return std::nullopt;
        const bool subtract = t > 0 && e.operators[terms[t].first - 1].op == '-';
        total = t == 0 ? v : combined(*total, *v, subtract);
        if (!total) return std::nullopt;
    }
    ExpressionText out;
    out.matrices.push_back(written(*total, e.matrices[0].rows.gap));
    out.rest = e.rest;
    return render(out);
}

// The product of matrices `at` and `at` + 1 worked out.
std::optional<std::string> productWorkedOut(const ExpressionText& e, std::size_t at) {
    const std::optional<Values> a = valuesOf(e.matrices[at]);
    const std::optional<Values> b = valuesOf(e.matrices[at + 1]);
    const std::optional<Values> c = a && b ? productOf(*a, *b) : std::nullopt;
    if (!c) return std::nullopt;
    ExpressionText out = e;
    out.matrices[at] = written(*c, e.matrices[at].rows.gap);
    out.matrices.erase(out.matrices.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    out.operators.erase(out.operators.begin() + static_cast<std::ptrdiff_t>(at));
    return render(out);
}

// Terms t and t + 1, of one matrix each, worked out into one: sign(t) A +
// sign(t + 1) B is sign(t) (A + sign(t) sign(t + 1) B).
std::optional<std::string> pairWorkedOut(const ExpressionText& e, const std::vector<TermRange>& terms, std::size_t t) {
    const TermRange& x = terms[t];
    const TermRange& y = terms[t + 1];
    if (x.first != x.last || y.first != y.last) return std::nullopt;
    const char before = t == 0 ? '+' : e.operators[x.first - 1].op;
    const bool subtract = (before == '-') != (e.operators[y.first - 1].op == '-');
    const std::optional<Values> a = valuesOf(e.matrices[x.first]);
    const std::optional<Values> b = valuesOf(e.matrices[y.first]);
    const std::optional<Values> c = a && b ? combined(*a, *b, subtract) : std::nullopt;
    if (!c) return std::nullopt;
    ExpressionText out = e;
    out.matrices[x.first] = written(*c, e.matrices[x.first].rows.gap);
    out.matrices.erase(out.matrices.begin() + static_cast<std::ptrdiff_t>(y.first));
    out.operators.erase(out.operators.begin() + static_cast<std::ptrdiff_t>(y.first) - 1);
    return render(out);
}

constexpr std::size_t kCollapsesOneByOne = 256;

}  // namespace

Candidates removeTerms(const std::string& input) {
    auto x = std::make_shared<Outlined>(input);
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        x->terms.size() > 1 ? chunks(x->terms.size(), kChunksPerLevel)
                            : std::vector<std::pair<std::size_t, std::size_t>>{});
    Candidates s;
    s.count = ranges->size();
    s.make = [x, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        std::vector<bool> keep(x->outline.matrices.size(), true);
        for (std::size_t t = start; t < start + length; ++t) {
            for (std::size_t m = x->terms[t].first; m <= x->terms[t].last; ++m) keep[m] = false;
        }
        return keepOnly(*x, keep);
    };
    return s;
}

Candidates removeFactors(const std::string& input) {
    auto x = std::make_shared<Outlined>(input);
    struct Cut {
        std::size_t first;
        std::size_t length;
    };
    auto cuts = std::make_shared<std::vector<Cut>>();
    for (const TermRange& t : x->terms) {
        const std::size_t factors = t.last - t.first + 1;
        if (factors < 2) continue;
        for (const auto& [start, length] : chunks(factors, kChunksPerLevel)) {
            cuts->push_back({t.first + start, length});
        }
    }
    Candidates s;
    s.count = cuts->size();
    s.make = [x, cuts](std::size_t i) -> std::optional<std::string> {
        std::vector<bool> keep(x->outline.matrices.size(), true);
        const Cut& c = (*cuts)[i];
        for (std::size_t m = c.first; m < c.first + c.length; ++m) keep[m] = false;
        return keepOnly(*x, keep);
    };
    return s;
}

// The same result from fewer matrices: products and sums worked out (with
// the reference's arithmetic) and written as the matrix they give, where the
// sizes fit. The whole expression at once first, then each product, then
// each pair of terms of one matrix.
Candidates collapse(const std::string& input) {
    if (!parseable(input)) return Candidates{};
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    auto terms = std::make_shared<std::vector<TermRange>>(termsOf(*e));
    const bool trailing = e->operators.size() == e->matrices.size();
    auto products = std::make_shared<std::vector<std::size_t>>();
    for (std::size_t i = 0; i + 1 < e->matrices.size(); ++i) {
        if (e->operators[i].op == '*') products->push_back(i);
    }
    if (products->size() > kCollapsesOneByOne || e->matrices.size() > kCollapsesOneByOne * 4) products->clear();
    const std::size_t pairs = terms->size() > 1 && terms->size() <= kCollapsesOneByOne ? terms->size() - 1 : 0;
    const std::size_t whole = e->matrices.size() > 1 && !trailing ? 1 : 0;
    Candidates s;
    s.count = whole + products->size() + pairs;
    s.make = [e, terms, products, whole](std::size_t i) -> std::optional<std::string> {
        if (i < whole) return wholeWorkedOut(*e, *terms);
        if (i - whole < products->size()) return productWorkedOut(*e, (*products)[i - whole]);
        return pairWorkedOut(*e, *terms, i - whole - products->size());
    };
    return s;
}

}  // namespace genref::checker::shrinking
