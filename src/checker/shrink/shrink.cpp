#include "checker/shrink/shrink.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "checker/input/expression.h"
#include "checker/input/matrix_values.h"
#include "checker/shrink/order.h"

namespace genref::checker {

namespace {

using Clock = std::chrono::steady_clock;

// One kind of change, made to the current input: `count` candidates, each
// made on demand (or skipped: nullopt).
struct Step {
    std::size_t count = 0;
    std::function<std::optional<std::string>(std::size_t)> make;
    // The step means to make the input shorter: a candidate as long as it
    // is not taken, however plain.
    bool shortensOnly = true;
};
using StepMaker = Step (*)(const std::string& input);

// Ranges [start, start + length) that cover n items, in halves, then
// quarters, and so on down to single items, with at most `most` ranges a
// level (finer levels are left out for long lists). For n > 1 no range
// covers all n.
std::vector<std::pair<std::size_t, std::size_t>> chunks(std::size_t n, std::size_t most) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (n == 0) return out;
    std::size_t finest = (n + most - 1) / most;
    for (std::size_t k = n > 1 ? n / 2 : 1;; k /= 2) {
        if (k < finest) break;
        for (std::size_t start = 0; start < n; start += k) out.emplace_back(start, std::min(k, n - start));
        if (k == 1) break;
    }
    return out;
}

constexpr std::size_t kChunksPerLevel = 64;

// An input's outline and its terms, for the steps that only drop parts.
struct Outlined {
    std::string text;
    ExpressionOutline outline;
    std::vector<TermRange> terms;
    std::vector<std::size_t> termStart;  // of each matrix: the first matrix of its term

    explicit Outlined(const std::string& input)
        : text(input),
          outline(outlineExpression(input)),
          terms(termsOf(outline.matrices.size(), [this](std::size_t i) { return op(i); })) {
        termStart.resize(outline.matrices.size());
        for (const TermRange& t : terms) {
            for (std::size_t i = t.first; i <= t.last; ++i) termStart[i] = t.first;
        }
    }
    char op(std::size_t i) const { return text[outline.operators[i].end - 1]; }
    std::string_view part(Span s) const { return std::string_view(text).substr(s.begin, s.end - s.begin); }
};

// The input with only the matrices marked in `keep`; each kept matrix is
// joined to the one before it by the '*' of its term, or by the '+' or '-'
// that stood before its term. A trailing operator stays at the end.
std::optional<std::string> keepOnly(const Outlined& x, const std::vector<bool>& keep) {
    const ExpressionOutline& o = x.outline;
    std::string out;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < o.matrices.size(); ++i) {
        if (!keep[i]) continue;
        if (previous) out += x.part(o.operators[x.termStart[*previous] == x.termStart[i] ? i - 1 : x.termStart[i] - 1]);
        out += x.part(o.matrices[i]);
        previous = i;
    }
    if (!previous) return std::nullopt;
    if (o.operators.size() == o.matrices.size()) out += x.part(o.operators.back());
    out += std::string_view(x.text).substr(o.rest);
    return out;
}

// The input with every value 0 and laid out plainly, made from its outline:
// a parse of a big input takes many times its size.
std::optional<std::string> zeroed(const Outlined& x) {
    const ExpressionOutline& o = x.outline;
    if (o.matrices.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < o.matrices.size(); ++i) {
        const Shape s = o.shapes[i];
        if (i > 0) out += std::string("\n") + x.op(i - 1) + "\n";
        out += std::to_string(s.rows) + " " + std::to_string(s.cols);
        for (int32_t r = 0; s.cols > 0 && r < s.rows; ++r) {
            out += "\n0";
            for (int32_t c = 1; c < s.cols; ++c) out += " 0";
        }
    }
    if (o.operators.size() == o.matrices.size()) out += std::string("\n") + x.op(o.matrices.size() - 1);
    const std::string_view rest = std::string_view(x.text).substr(o.rest);
    out += std::all_of(rest.begin(), rest.end(), isFormatSpace) ? std::string_view("\n") : rest;
    return out;
}

Step removeTerms(const std::string& input) {
    auto x = std::make_shared<Outlined>(input);
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        x->terms.size() > 1 ? chunks(x->terms.size(), kChunksPerLevel)
                            : std::vector<std::pair<std::size_t, std::size_t>>{});
    Step s;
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

Step removeFactors(const std::string& input) {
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
    Step s;
    s.count = cuts->size();
    s.make = [x, cuts](std::size_t i) -> std::optional<std::string> {
        std::vector<bool> keep(x->outline.matrices.size(), true);
        const Cut& c = (*cuts)[i];
        for (std::size_t m = c.first; m < c.first + c.length; ++m) keep[m] = false;
        return keepOnly(*x, keep);
    };
    return s;
}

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

constexpr std::size_t kCollapsesOneByOne = 256;

// The same result from fewer matrices: products and sums worked out (with
// the reference's arithmetic) and written as the matrix they give, where the
// sizes fit. The whole expression at once first, then each product, then
// each pair of terms of one matrix.
Step collapse(const std::string& input) {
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
    Step s;
    s.count = whole + products->size() + pairs;
    s.make = [e, terms, products, whole](std::size_t i) -> std::optional<std::string> {
        ExpressionText out;
        if (i < whole) {
            std::optional<Values> total;
            for (std::size_t t = 0; t < terms->size(); ++t) {
                const std::optional<Values> v = termValue(*e, (*terms)[t]);
                if (!v) return std::nullopt;
                const bool subtract = t > 0 && e->operators[(*terms)[t].first - 1].op == '-';
                total = t == 0 ? v : combined(*total, *v, subtract);
                if (!total) return std::nullopt;
            }
            out.matrices.push_back(written(*total, e->matrices[0].rows.gap));
            out.rest = e->rest;
            return render(out);
        }
        out = *e;
        if (i - whole < products->size()) {
            const std::size_t at = (*products)[i - whole];
            const std::optional<Values> a = valuesOf(e->matrices[at]);
            const std::optional<Values> b = valuesOf(e->matrices[at + 1]);
            const std::optional<Values> c = a && b ? productOf(*a, *b) : std::nullopt;
            if (!c) return std::nullopt;
            out.matrices[at] = written(*c, e->matrices[at].rows.gap);
            out.matrices.erase(out.matrices.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            out.operators.erase(out.operators.begin() + static_cast<std::ptrdiff_t>(at));
            return render(out);
        }
        // Two terms of one matrix each: sign(t) A + sign(t + 1) B is
        // sign(t) (A + sign(t) sign(t + 1) B).
        const std::size_t t = i - whole - products->size();
        const TermRange& x = (*terms)[t];
        const TermRange& y = (*terms)[t + 1];
        if (x.first != x.last || y.first != y.last) return std::nullopt;
        const char before = t == 0 ? '+' : e->operators[x.first - 1].op;
        const bool subtract = (before == '-') != (e->operators[y.first - 1].op == '-');
        const std::optional<Values> a = valuesOf(e->matrices[x.first]);
        const std::optional<Values> b = valuesOf(e->matrices[y.first]);
        const std::optional<Values> c = a && b ? combined(*a, *b, subtract) : std::nullopt;
        if (!c) return std::nullopt;
        out.matrices[x.first] = written(*c, e->matrices[x.first].rows.gap);
        out.matrices.erase(out.matrices.begin() + static_cast<std::ptrdiff_t>(y.first));
        out.operators.erase(out.operators.begin() + static_cast<std::ptrdiff_t>(y.first) - 1);
        return render(out);
    };
    return s;
}

// Sizes that must agree: the columns of a factor and the rows of the next,
// and the rows (and the columns) of all terms. Slot 2i is matrix i's row
// count, 2i + 1 its column count; slots join only where their counts agree
// now, so a misfit stays a misfit.
struct SizeClasses {
    std::vector<std::size_t> parent;
    std::size_t find(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

int32_t slotValue(const ExpressionText& e, std::size_t slot) {
    const MatrixText& m = e.matrices[slot / 2];
    return slot % 2 == 0 ? m.rows.value : m.cols.value;
}

// A matrix with m's header, white space and all, set to rows x cols, and
// no values yet.
MatrixText withHeader(const MatrixText& m, int32_t rows, int32_t cols) {
    MatrixText out;
    out.rows = m.rows;
    out.cols = m.cols;
    out.rows.value = rows;
    out.rows.text = std::to_string(rows);
    out.cols.value = cols;
    out.cols.text = std::to_string(cols);
    return out;
}

// The matrix cut to its first `rows` rows and `cols` columns, or, where
// `skipRow` (`skipCol`) is not negative, to all rows (columns) but that one.
MatrixText cut(const MatrixText& m, int32_t rows, int32_t cols, int32_t skipRow = -1, int32_t skipCol = -1) {
    MatrixText out = withHeader(m, rows, cols);
    const int32_t lastRow = skipRow < 0 ? rows : rows + 1;
    const int32_t lastCol = skipCol < 0 ? cols : cols + 1;
    for (int32_t i = 0; i < lastRow; ++i) {
        if (i == skipRow) continue;
        for (int32_t j = 0; j < lastCol; ++j) {
            if (j == skipCol) continue;
            out.values.push_back(m.values[static_cast<std::size_t>(int64_t{i} * m.cols.value + j)]);
        }
    }
    return out;
}

// The size classes of an expression: slots joined where the rules make
// their counts agree and they do; a class of a matrix with a count below 1
// cannot shrink.
struct Sizes {
    SizeClasses classes;
    std::vector<bool> shrinkable;  // by root
};

Sizes sizesOf(const ExpressionText& e) {
    const std::size_t n = e.matrices.size();
    Sizes s;
    s.classes.parent.resize(2 * n);
    std::iota(s.classes.parent.begin(), s.classes.parent.end(), std::size_t{0});
    auto join = [&](std::size_t a, std::size_t b) {
        if (slotValue(e, a) == slotValue(e, b)) s.classes.join(a, b);
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (e.operators[i].op == '*') join(2 * i + 1, 2 * (i + 1));
    }
    const std::vector<TermRange> terms = termsOf(e);
    for (std::size_t t = 1; t < terms.size(); ++t) {
        join(2 * terms[0].first, 2 * terms[t].first);
        join(2 * terms[0].last + 1, 2 * terms[t].last + 1);
    }
    s.shrinkable.assign(2 * n, true);
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        const MatrixText& m = e.matrices[slot / 2];
        if (m.rows.value <= 0 || m.cols.value <= 0) s.shrinkable[s.classes.find(slot)] = false;
    }
    return s;
}

// The expression with every count whose slot `inChange` takes cut to `to`
// (the first rows or columns), or, where `skip` is not negative, to all but
// that one.
std::string cutSizes(const ExpressionText& e, const std::function<bool(std::size_t slot)>& inChange, int32_t to,
                     int32_t skip) {
    return renderWith(e, [&](std::size_t m, MatrixText& scratch) -> const MatrixText* {
        const MatrixText& old = e.matrices[m];
        const bool rowsChange = inChange(2 * m);
        const bool colsChange = inChange(2 * m + 1);
        if (!rowsChange && !colsChange) return nullptr;
        scratch = cut(old, rowsChange ? to : old.rows.value, colsChange ? to : old.cols.value, rowsChange ? skip : -1,
                      colsChange ? skip : -1);
        return &scratch;
    });
}

// Sizes up to this are also shrunk by dropping one row or column anywhere,
// not only the last ones.
constexpr int32_t kDropOneByOne = 16;

Step shrinkSizes(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    const std::size_t n = e->matrices.size();
    Sizes sizes = sizesOf(*e);
    auto classes = std::make_shared<SizeClasses>(std::move(sizes.classes));
    std::vector<bool> shrinkable = std::move(sizes.shrinkable);
    // A change of one class, or (root kEveryClass) of every class whose
    // count is `from`: a program that links sizes otherwise than the
    // reference (a sum read before a product, say) may need them to shrink
    // together.
    constexpr std::size_t kEveryClass = SIZE_MAX;
    struct Change {
        std::size_t root;
        int32_t from;
        int32_t to;
        int32_t skip;  // the row or column dropped, or -1 to keep the first `to`
    };
    auto targetsOf = [](int32_t v) {
        std::vector<int32_t> targets = {1, v / 2, v - 1};
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        return targets;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    auto add = [&](std::size_t root, int32_t v) {
        for (int32_t to : targetsOf(v)) {
            if (to >= 1 && to < v) changes->push_back({root, v, to, -1});
        }
        if (v <= kDropOneByOne) {
            for (int32_t skip = 0; skip + 1 < v; ++skip) changes->push_back({root, v, v - 1, skip});
        }
    };
    std::map<int32_t, int> classesOfValue;
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        if (classes->find(slot) == slot && shrinkable[slot] && slotValue(*e, slot) >= 2)
            ++classesOfValue[slotValue(*e, slot)];
    }
    for (const auto& [v, count] : classesOfValue) {
        if (count > 1) add(kEveryClass, v);
    }
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        if (classes->find(slot) == slot && shrinkable[slot] && slotValue(*e, slot) >= 2) add(slot, slotValue(*e, slot));
    }
    auto shrinking = std::make_shared<std::vector<bool>>(std::move(shrinkable));
    Step s;
    s.count = changes->size();
    s.make = [e, classes, changes, shrinking](std::size_t i) -> std::optional<std::string> {
        const Change c = (*changes)[i];
        auto inChange = [&](std::size_t slot) {
            const std::size_t root = classes->find(slot);
            if (c.root != kEveryClass) return root == c.root;
            return (*shrinking)[root] && slotValue(*e, slot) == c.from;
        };
        return cutSizes(*e, inChange, c.to, c.skip);
    };
    return s;
}

// A count of the input that bisection cuts down: the terms of a sum (the
// factors of a lone product), or the counts of one size class; and the
// input cut to k of them, 0 < k < count.
struct Measure {
    int64_t count = 0;
    std::function<std::optional<std::string>(int64_t k)> cut;
};

// The first k terms of a sum, or the first k factors of a lone product; or
// the last k of them, for a fault that only the end of the input shows.
Measure chainOf(const std::string& input, bool fromEnd) {
    auto x = std::make_shared<Outlined>(input);
    const bool product = x->terms.size() == 1;
    Measure m;
    m.count = static_cast<int64_t>(product ? x->outline.matrices.size() : x->terms.size());
    m.cut = [x, product, fromEnd, count = static_cast<std::size_t>(m.count)](int64_t k) -> std::optional<std::string> {
        const auto n = static_cast<std::size_t>(k);
        const std::size_t matrices = x->outline.matrices.size();
        std::size_t begin = 0;
        std::size_t end = matrices;
        if (!fromEnd) end = product ? n : x->terms[n - 1].last + 1;
        if (fromEnd) begin = product ? count - n : x->terms[count - n].first;
        std::vector<bool> keep(matrices, false);
        std::fill(keep.begin() + static_cast<std::ptrdiff_t>(begin), keep.begin() + static_cast<std::ptrdiff_t>(end),
                  true);
        return keepOnly(*x, keep);
    };
    return m;
}

// Every size class that can shrink, in the order of its first slot: its
// count and the expression with that class cut to its first k rows or
// columns.
std::vector<Measure> sizeMeasuresOf(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    Sizes sizes = sizesOf(*e);
    auto roots = std::make_shared<std::vector<std::size_t>>(2 * e->matrices.size());
    for (std::size_t slot = 0; slot < roots->size(); ++slot) (*roots)[slot] = sizes.classes.find(slot);
    std::vector<Measure> out;
    for (std::size_t slot = 0; slot < roots->size(); ++slot) {
        if ((*roots)[slot] != slot || !sizes.shrinkable[slot] || slotValue(*e, slot) < 2) continue;
        Measure m;
        m.count = slotValue(*e, slot);
        m.cut = [e, roots, slot](int64_t k) -> std::optional<std::string> {
            return cutSizes(
                *e, [&](std::size_t other) { return (*roots)[other] == slot; }, static_cast<int32_t>(k), -1);
        };
        out.push_back(std::move(m));
    }
    return out;
}

// How plain a number's text is: "0", then "1", then the others by length.
// A change of a number in place must make it plainer, so that changes of
// the same size cannot go round in circles.
std::size_t plainness(std::string_view number) {
    if (number == "0") return 0;
    if (number == "1") return 1;
    return 1 + number.size();
}

bool plainer(std::string_view to, std::string_view from) { return plainness(to) < plainness(from); }

// A value's plainer texts, most wanted first: 0, 1, half of it, and its
// plain form (no '+', no leading zeros).
std::vector<std::string> simplerValues(const NumberText& v) {
    std::vector<std::string> out = {"0", "1"};
    if (v.value >= 4 || v.value <= -4) out.push_back(std::to_string(v.value / 2));
    out.push_back(std::to_string(v.value));
    std::vector<std::string> kept;
    for (std::string& t : out) {
        const bool smaller =
            plainer(t, v.text) || (t.size() == v.text.size() && t != v.text && std::to_string(v.value / 2) == t);
        if (smaller && std::find(kept.begin(), kept.end(), t) == kept.end()) kept.push_back(std::move(t));
    }
    return kept;
}

constexpr std::size_t kValuesOneByOne = 64;

Step simplifyValues(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    // Values [first, first + length) of the matrices [matrix, matrix +
    // matrices): all of them when `length` is 0.
    struct Change {
        std::size_t matrix;
        std::size_t matrices;
        std::size_t first;
        std::size_t length;
        std::string to;
        bool vetted;  // chosen for this one value already (else: only where it makes a value plainer)
    };
    auto changes = std::make_shared<std::vector<Change>>();
    const std::size_t n = e->matrices.size();
    // Whole matrices first, many at a time: 0 everywhere, then 1.
    for (const char* to : {"0", "1"}) {
        changes->push_back({0, n, 0, 0, to, false});
        for (const auto& [start, length] : chunks(n, kChunksPerLevel)) {
            if (length < n) changes->push_back({start, length, 0, 0, to, false});
        }
    }
    // Then within a matrix, where there are few of them.
    for (std::size_t m = 0; m < n && n <= kValuesOneByOne; ++m) {
        const std::vector<NumberText>& values = e->matrices[m].values;
        if (values.size() > kValuesOneByOne) {
            for (const auto& [start, length] : chunks(values.size(), kChunksPerLevel)) {
                changes->push_back({m, 1, start, length, "0", false});
            }
            continue;
        }
        for (std::size_t j = 0; j < values.size(); ++j) {
            for (std::string& to : simplerValues(values[j])) changes->push_back({m, 1, j, 1, std::move(to), true});
        }
    }
    Step s;
    s.shortensOnly = false;
    s.count = changes->size();
    s.make = [e, changes](std::size_t i) -> std::optional<std::string> {
        const Change& c = (*changes)[i];
        // Changed in place, written, and put back.
        std::vector<std::pair<NumberText*, std::string>> saved;
        for (std::size_t m = c.matrix; m < c.matrix + c.matrices; ++m) {
            std::vector<NumberText>& values = e->matrices[m].values;
            const std::size_t end = c.length == 0 ? values.size() : c.first + c.length;
            for (std::size_t j = c.first; j < end; ++j) {
                NumberText& v = values[j];
                if (v.text == c.to || (!c.vetted && !plainer(c.to, v.text))) continue;
                saved.emplace_back(&v, v.text);
                v.text = c.to;
            }
        }
        if (saved.empty()) return std::nullopt;
        std::string out = render(*e);
        for (auto& [v, text] : saved) v->text = std::move(text);
        return out;
    };
    return s;
}

// Plain layout: a header line, a line per row, each operator on a line of
// its own, a newline at the end.
Step plainLayout(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    auto gaps = std::make_shared<std::vector<PlainGap>>(plainGaps(*e));
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>();
    ranges->emplace_back(0, gaps->size());
    for (const auto& r : chunks(gaps->size(), kChunksPerLevel)) ranges->push_back(r);
    Step s;
    s.shortensOnly = false;
    s.count = gaps->empty() ? 0 : ranges->size();
    s.make = [e, gaps, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        std::vector<std::string> saved;
        bool changed = false;
        for (std::size_t g = start; g < start + length; ++g) {
            saved.push_back(*(*gaps)[g].at);
            changed = changed || *(*gaps)[g].at != (*gaps)[g].plain;
            *(*gaps)[g].at = (*gaps)[g].plain;
        }
        std::optional<std::string> out;
        if (changed) out = render(*e);
        for (std::size_t g = start; g < start + length; ++g) *(*gaps)[g].at = std::move(saved[g - start]);
        return out;
    };
    return s;
}

// The text as tokens: runs of white space, runs of digits, single other
// characters.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i + 1;
        if (isFormatSpace(text[i])) {
            while (j < text.size() && isFormatSpace(text[j])) ++j;
        } else if (isDecimalDigit(text[i])) {
            while (j < text.size() && isDecimalDigit(text[j])) ++j;
        }
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::size_t skipStart, std::size_t skipLength) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i < skipStart || i >= skipStart + skipLength) out += parts[i];
    }
    return out;
}

// Inputs up to this size are cut down to single tokens; larger ones (whose
// structure the steps before could not shrink) in coarser pieces only.
constexpr std::size_t kTokensFinely = 4096;

// Above this size, an input is cut into tokens only where most of it is not
// matrices and operators (which the steps before take care of).
constexpr std::size_t kTokensAtAll = std::size_t{64} << 10;

Step removeTokens(const std::string& input) {
    if (input.size() > kTokensAtAll && outlineExpression(input).rest < input.size() / 2) return Step{};
    auto parts = std::make_shared<std::vector<std::string>>(tokens(input));
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        chunks(parts->size(), input.size() <= kTokensFinely ? 256 : kChunksPerLevel));
    Step s;
    s.count = ranges->size();
    s.make = [parts, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        return joined(*parts, start, length);
    };
    return s;
}

constexpr std::size_t kTokensOneByOne = 512;

Step simplifyTokens(const std::string& input) {
    auto parts = std::make_shared<std::vector<std::string>>(tokens(input));
    struct Change {
        std::size_t token;
        std::string to;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    if (parts->size() <= kTokensOneByOne) {
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const std::string& t = (*parts)[i];
            // White space becomes a blank or a newline, a number 0 or 1;
            // never the one into the other.
            if (isFormatSpace(t[0])) {
                if (t == " " || t == "\n") continue;
                for (const char* to : {" ", "\n"}) changes->push_back({i, to});
            } else if (isDecimalDigit(t[0])) {
                for (const char* to : {"0", "1"}) {
                    if (plainer(to, t)) changes->push_back({i, to});
                }
            }
        }
    }
    Step s;
    s.shortensOnly = false;
    s.count = changes->size();
    s.make = [parts, changes](std::size_t i) -> std::optional<std::string> {
        std::vector<std::string> changed = *parts;
        changed[(*changes)[i].token] = (*changes)[i].to;
        return joined(changed, 0, 0);
    };
    return s;
}

constexpr std::size_t kBytesOneByOne = 4096;

Step removeBytes(const std::string& input) {
    auto text = std::make_shared<std::string>(input);
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        input.size() <= kBytesOneByOne ? chunks(input.size(), 512)
                                       : std::vector<std::pair<std::size_t, std::size_t>>{});
    Step s;
    s.count = ranges->size();
    s.make = [text, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        std::string out = *text;
        out.erase(start, length);
        return out;
    };
    return s;
}

// The matrix made anew as rows x cols: its values in order, as far as they
// go, then zeros.
MatrixText reshaped(const MatrixText& m, int32_t rows, int32_t cols) {
    MatrixText out = withHeader(m, rows, cols);
    const auto count = static_cast<std::size_t>(int64_t{rows} * cols);
    for (std::size_t k = 0; k < count; ++k) {
        out.values.push_back(k < m.values.size() ? m.values[k] : NumberText{.gap = " ", .text = "0", .value = 0});
    }
    return out;
}

// Every matrix made anew in small shapes at once, fewest elements first: a
// fault may hang on how sizes relate otherwise than the reference's rules
// say (a sum of two matrices of equal element counts, say), and shrinking one
// size class at a time cannot keep that. Only for a few matrices, all of
// positive counts.
constexpr std::size_t kReshapeMatrices = 3;
constexpr int32_t kReshapeSide = 3;

Step reshapeAll(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    const std::size_t n = e->matrices.size();
    Step s;
    if (n == 0 || n > kReshapeMatrices) return s;
    for (const MatrixText& m : e->matrices) {
        if (m.rows.value <= 0 || m.cols.value <= 0) return s;
    }
    constexpr auto kShapes = static_cast<std::size_t>(kReshapeSide) * static_cast<std::size_t>(kReshapeSide);
    // A combination: digit k in base kShapes is matrix k's shape.
    auto shapeOf = [](std::size_t combination, std::size_t k) {
        for (std::size_t i = 0; i < k; ++i) combination /= kShapes;
        const auto d = static_cast<int32_t>(combination % kShapes);
        return std::pair<int32_t, int32_t>{d / kReshapeSide + 1, d % kReshapeSide + 1};
    };
    std::size_t combinations = 1;
    for (std::size_t k = 0; k < n; ++k) combinations *= kShapes;
    auto order = std::make_shared<std::vector<std::size_t>>(combinations);
    std::iota(order->begin(), order->end(), std::size_t{0});
    auto elements = [&](std::size_t combination) {
        int32_t sum = 0;
        for (std::size_t k = 0; k < n; ++k) sum += shapeOf(combination, k).first * shapeOf(combination, k).second;
        return sum;
    };
    std::stable_sort(order->begin(), order->end(),
                     [&](std::size_t a, std::size_t b) { return elements(a) < elements(b); });
    s.count = combinations;
    s.make = [e, order, shapeOf](std::size_t i) -> std::optional<std::string> {
        const std::size_t combination = (*order)[i];
        return renderWith(*e, [&](std::size_t m, MatrixText& scratch) -> const MatrixText* {
            const MatrixText& old = e->matrices[m];
            const auto [rows, cols] = shapeOf(combination, m);
            if (rows == old.rows.value && cols == old.cols.value) return nullptr;
            scratch = reshaped(old, rows, cols);
            return &scratch;
        });
    };
    return s;
}

// Every candidate tried, with what its try found. Keyed by length and hash:
// the texts themselves may be megabytes each.
class TriedCandidates {
public:
    struct Key {
        std::size_t size = 0;
        std::size_t hash = 0;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const std::string& text) { return Key{text.size(), std::hash<std::string>{}(text)}; }

    // Fails or Passes for a candidate tried before, else Untried.
    Answer find(const Key& key) const {
        const auto it = answers_.find(key);
        return it == answers_.end() ? Answer::Untried : it->second;
    }
    void add(const Key& key, Answer a) {
        if (a != Answer::Untried) answers_.emplace(key, a);
    }

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return k.hash ^ (k.size * 0x9e3779b97f4a7c15U); }
    };

    std::unordered_map<Key, Answer, KeyHash> answers_;
};

// A candidate made, and what is known of it before any try: its key among
// the tried ones, and whether it may be tried at all.
struct Candidate {
    std::string text;
    std::size_t origin = 0;  // its index in the step, or its count in a bisection
    TriedCandidates::Key key;
    bool admissible = true;
};

// Candidates this big in all are looked at on a thread each: reading a
// candidate of megabytes for whether it may be tried takes longer than
// trying it.
constexpr std::size_t kLookAtOnce = std::size_t{256} << 10;

// Fills in each candidate's key and admissibility; on a thread each when
// they are big, else one after the other. What a thread threw is thrown
// again once every thread has ended.
void lookAt(std::vector<Candidate>& cs, const Admissible& admissible) {
    const auto one = [&](Candidate& c) {
        c.key = TriedCandidates::keyOf(c.text);
        c.admissible = !admissible || admissible(c.text);
    };
    std::size_t bytes = 0;
    for (const Candidate& c : cs) bytes += c.text.size();
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(cs.size());
    std::size_t i = 0;
    if (cs.size() > 1 && bytes >= kLookAtOnce) {
        try {
            for (; i < cs.size(); ++i) {
                threads.emplace_back([&one, &cs, &errors, i] {
                    try {
                        one(cs[i]);
                    } catch (...) {
                        errors[i] = std::current_exception();
                    }
                });
            }
        } catch (const std::system_error&) {
            // No more threads: the rest here.
        }
    }
    for (std::size_t k = i; k < cs.size(); ++k) one(cs[k]);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

// Inputs below this size are left to the steps, and so are counts below
// this, which they halve.
constexpr std::size_t kBisectBytes = 4096;
constexpr int64_t kBisectFrom = 32;

// A step's candidates from `next` on, as far as one batch goes: those never
// tried, in order, and where the batch ended early, one that failed before.
struct Batch {
    std::vector<std::string> texts;
    std::vector<TriedCandidates::Key> keys;
    std::vector<std::size_t> origin;  // each one's index in the step
    std::optional<std::string> knownFailing;
    std::size_t knownOrigin = 0;
};

class Shrinker {
public:
    Shrinker(const std::string& input, const TryBatch& tryBatch, const ShrinkLimits& limits,
             const Admissible& admissible)
        : best_(input), tryBatch_(tryBatch), admissible_(admissible), limits_(limits), start_(Clock::now()) {}

    ShrinkResult run() {
        static constexpr StepMaker kSteps[] = {removeTerms,    removeFactors,  collapse,    shrinkSizes,
                                               reshapeAll,     simplifyValues, plainLayout, removeTokens,
                                               simplifyTokens, removeBytes};
        bisectAll();
        bool complete = false;
        while (!outOfBudget()) {
            bool progress = false;
            for (StepMaker step : kSteps) {
                if (outOfBudget()) break;
                progress = runStep(step) || progress;
            }
            if (!progress && !outOfBudget()) {
                complete = true;
                break;
            }
        }
        if (!stopped()) lookPlain();
        ShrinkResult r;
        r.text = best_;
        r.tries = tries_;
        r.remembered = remembered_;
        r.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        r.complete = complete;
        return r;
    }

private:
    // The smallest input is not always the easiest to read: where the
    // difference does not depend on the layout, the plain layout is shown,
    // a few bytes longer perhaps.
    void lookPlain() {
        const Step plain = plainLayout(best_);
        if (plain.count == 0) return;
        std::optional<std::string> c = plain.make(0);
        if (c && *c != best_) takeIfFailing(std::move(*c));
    }

    // The candidate becomes the input if it may be tried and still fails.
    void takeIfFailing(std::string c) {
        if (admissible_ && !admissible_(c)) return;
        const TriedCandidates::Key key = TriedCandidates::keyOf(c);
        Answer a = tried_.find(key);
        if (a == Answer::Untried) {
            a = tryAll({c}, {key}).front();
        } else {
            ++remembered_;
        }
        if (a == Answer::Fails) best_ = std::move(c);
    }

    // A big input is cut down to near its boundary first: a long sum (or
    // product) bisected on its terms (or factors), then whole terms and
    // factors dropped (a lone term or factor is often all that matters, and
    // the steps after ask the same again of their memory), then each size
    // class bisected on its count. Its values are made 0 and its layout
    // plain before, where it still fails so: the cut that the bisection
    // keeps is then one that the steps after it do not shorten again, each
    // of their tries as slow as the bisection's last ones.
    void bisectAll() {
        if (best_.size() < kBisectBytes) return;
        if (std::optional<std::string> zeros = zeroed(Outlined(best_)); zeros && simplerThan(*zeros, best_)) {
            takeIfFailing(std::move(*zeros));
        }
        if (!bisect(chainOf(best_, false)) && !outOfBudget()) bisect(chainOf(best_, true));
        runStep(removeTerms);
        runStep(removeFactors);
        for (std::size_t i = 0; !outOfBudget(); ++i) {
            const std::vector<Measure> sizes = sizeMeasuresOf(best_);
            if (i >= sizes.size()) break;
            bisect(sizes[i]);
        }
    }

    // The smallest count of the measure that still fails, looked for among
    // a batch of counts between the largest known to pass and the smallest
    // known to fail, round after round, taking the smallest that fails. The
    // counts are spread evenly, or, while the one is far below the other,
    // by halves (1/2, 1/4, ... of the gap), so that the first round does
    // not try many cuts nearly as large as the input. A count whose cut
    // cannot be tried counts as one that passes: the search only ever takes
    // a cut that failed. An even round in which every cut passes ends the
    // search: what fails then lies in the last ninth of the gap, or this
    // measure does not find it at all (a fault at the end of a sum, where
    // every first k terms pass), and further rounds would only try cuts
    // nearly as large as the input. Whether a smaller failing cut was taken.
    bool bisect(const Measure& m) {
        if (m.count < kBisectFrom) return false;
        int64_t passes = 0;
        int64_t fails = m.count;
        while (fails - passes > 1 && !outOfBudget()) {
            // The counts of this round, each with its cut where there is one.
            std::vector<std::pair<int64_t, std::optional<std::size_t>>> counts;
            std::vector<Candidate> cuts;
            const auto steps = static_cast<int64_t>(kShrinkBatch) + 1;
            const int64_t gap = fails - passes;
            const bool halves = fails / (passes + 1) >= steps;
            for (int64_t i = 1; i < steps; ++i) {
                const int64_t k = passes + (halves ? gap >> (steps - i) : gap * i / steps);
                if (k <= passes || (!counts.empty() && k <= counts.back().first)) continue;
                std::optional<std::string> c = m.cut(k);
                std::optional<std::size_t> at;
                if (c && simplerThan(*c, best_)) {
                    at = cuts.size();
                    cuts.push_back({std::move(*c), static_cast<std::size_t>(k), {}, true});
                }
                counts.emplace_back(k, at);
            }
            lookAt(cuts, admissible_);
            std::vector<std::string> texts;
            std::vector<TriedCandidates::Key> keys;
            for (const Candidate& c : cuts) {
                if (!c.admissible) continue;
                if (tried_.find(c.key) != Answer::Untried) {
                    ++remembered_;
                    continue;
                }
                texts.push_back(c.text);
                keys.push_back(c.key);
            }
            if (!texts.empty()) tryAll(texts, keys);
            std::optional<std::size_t> failing;
            for (const auto& [k, at] : counts) {
                const Answer a = at && cuts[*at].admissible ? tried_.find(cuts[*at].key) : Answer::Passes;
                if (a == Answer::Fails) {
                    failing = at;
                    break;
                }
                if (a == Answer::Passes) passes = k;
            }
            if (failing) {
                fails = static_cast<int64_t>(cuts[*failing].origin);
                best_ = std::move(cuts[*failing].text);
            }
            if (limits_.progress) limits_.progress(tries_, best_);
            if (!failing && !halves) break;
        }
        return fails < m.count;
    }

    bool stopped() const { return limits_.stopped && limits_.stopped(); }

    bool outOfBudget() const {
        return tries_ >= limits_.tries ||
               std::chrono::duration<double>(Clock::now() - start_).count() >= limits_.seconds || stopped();
    }

    // The batch's answers, each kept.
    std::vector<Answer> tryAll(const std::vector<std::string>& texts, const std::vector<TriedCandidates::Key>& keys) {
        std::vector<Answer> answers = tryBatch_(texts);
        answers.resize(texts.size(), Answer::Untried);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (answers[i] != Answer::Untried) ++tries_;
            tried_.add(keys[i], answers[i]);
        }
        return answers;
    }

    // Made one by one (a step may change its own parse while it makes one
    // and put it back), then looked at together.
    Batch gather(const Step& step, std::size_t* next) {
        Batch b;
        while (b.texts.size() < kShrinkBatch && *next < step.count) {
            std::vector<Candidate> made;
            while (made.size() < kShrinkBatch - b.texts.size() && *next < step.count) {
                const std::size_t at = (*next)++;
                std::optional<std::string> c = step.make(at);
                if (!c || !simplerThan(*c, best_)) continue;
                if (step.shortensOnly && c->size() == best_.size()) continue;
                made.push_back({std::move(*c), at, {}, true});
            }
            lookAt(made, admissible_);
            for (Candidate& c : made) {
                const Answer known = tried_.find(c.key);
                if (known != Answer::Untried) {
                    ++remembered_;
                    if (known == Answer::Passes) continue;
                    b.knownFailing = std::move(c.text);
                    b.knownOrigin = c.origin;
                    return b;
                }
                if (std::find(b.texts.begin(), b.texts.end(), c.text) != b.texts.end()) continue;
                if (!c.admissible) continue;
                b.texts.push_back(std::move(c.text));
                b.keys.push_back(c.key);
                b.origin.push_back(c.origin);
            }
        }
        return b;
    }

    // Tries the step's candidates in batches; the first that still fails
    // becomes the input, and the step goes on from there. Returns whether
    // the input changed.
    bool runStep(StepMaker maker) {
        bool changed = false;
        Step step = maker(best_);
        std::size_t next = 0;
        while (next < step.count && !outOfBudget()) {
            Batch b = gather(step, &next);
            std::optional<std::size_t> taken;
            if (!b.texts.empty()) {
                const std::vector<Answer> answers = tryAll(b.texts, b.keys);
                const auto failing = std::find(answers.begin(), answers.end(), Answer::Fails);
                if (failing != answers.end()) {
                    const auto i = static_cast<std::size_t>(failing - answers.begin());
                    best_ = std::move(b.texts[i]);
                    taken = b.origin[i];
                }
            }
            if (!taken && b.knownFailing) {
                best_ = std::move(*b.knownFailing);
                taken = b.knownOrigin;
            }
            if (limits_.progress && (taken || !b.texts.empty())) limits_.progress(tries_, best_);
            if (!taken) continue;
            changed = true;
            step = maker(best_);
            next = *taken;
        }
        return changed;
    }

    std::string best_;
    const TryBatch& tryBatch_;
    const Admissible& admissible_;
    ShrinkLimits limits_;
    Clock::time_point start_;
    int64_t tries_ = 0;
    int64_t remembered_ = 0;
    TriedCandidates tried_;
};

}  // namespace

ShrinkResult shrink(const std::string& input, const TryBatch& tryBatch, const ShrinkLimits& limits,
                    const Admissible& admissible) {
    return Shrinker(input, tryBatch, limits, admissible).run();
}

}  // namespace genref::checker
