/*
 * Finds the size at which a program starts to fail, by cutting a failing input down and having the
 * smaller ones judged. findBoundary parses the text into matrices and operators, then lets search
 * try the number of matrices, the rows and the columns in turn; the first measure that gives a
 * boundary wins. search renders a cut back to text and passes it to the caller's callbacks.
 * describeBoundary words the pair of counts found, with a likely cause where one fits.
 */
#include "checker/run/boundary.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "checker/judge/diff.h"

namespace genref::checker {

namespace {

// An input read as plain tokens: matrices and the operators between them.
struct Matrix {
    int64_t rows = 0;
    int64_t cols = 0;
    std::vector<std::string_view> values;  // row by row
};

struct Expression {
    std::vector<Matrix> matrices;
    std::vector<std::string_view> operators;  // one fewer than the matrices
};

// Splits at white space; '\t' to '\r' also covers newline, vertical tab and form feed. The pieces
// are views into the text, so the text must outlive an Expression built from them.
std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size()) {
        while (i < text.size() && space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A row or column count: the whole token must be a number of at least 1, so 3x, +3 and 0 are
// refused. Since no count is 0, readExpression can divide by one.
std::optional<int64_t> count(std::string_view token) {
    int64_t n = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), n);
    if (error != std::errc() || end != token.data() + token.size() || n < 1) return std::nullopt;
    return n;
}

std::optional<Expression> readExpression(std::string_view text) {
    const std::vector<std::string_view> t = tokens(text);
    Expression e;
    std::size_t at = 0;
    while (true) {
        if (t.size() - at < 2) return std::nullopt;
        const std::optional<int64_t> rows = count(t[at]);
        const std::optional<int64_t> cols = count(t[at + 1]);
        at += 2;
        const auto left = static_cast<int64_t>(t.size() - at);
        // Dividing avoids the overflow that rows * cols could run into with huge headers. With 3 x
        // 4 and 11 tokens left, 11 / 4 is 2 and 3 > 2, so the matrix is refused; with 12 left it
        // fits.
        if (!rows || !cols || *rows > left / *cols) return std::nullopt;
        const auto n = static_cast<std::size_t>(*rows * *cols);
        Matrix m{*rows,
                 *cols,
                 {t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(at + n)}};
        e.matrices.push_back(std::move(m));
        at += n;
        if (at == t.size()) return e;
        if (t[at] != "+" && t[at] != "-" && t[at] != "*") return std::nullopt;
        e.operators.push_back(t[at++]);
    }
}

std::string render(const Expression& e) {
    std::string out;
    for (std::size_t i = 0; i < e.matrices.size(); ++i) {
        const Matrix& m = e.matrices[i];
        out += std::to_string(m.rows) + " " + std::to_string(m.cols) + "\n";
        for (std::size_t k = 0; k < m.values.size(); ++k) {
            out += m.values[k];
            out += (k + 1) % static_cast<std::size_t>(m.cols) == 0 ? '\n' : ' ';
        }
        if (i < e.operators.size()) out += std::string(e.operators[i]) + "\n";
    }
    return out;
}

// The expression cut to `k` of the measure: its first k terms, or every
// matrix to at most k rows or columns.
Expression cut(const Expression& e, Measure measure, int64_t k) {
    Expression c;
    if (measure == Measure::Terms || measure == Measure::Factors) {
        // k must be from 1 to the number of matrices: k terms keep k - 1 operators.
        const auto n = static_cast<std::ptrdiff_t>(k);
        c.matrices.assign(e.matrices.begin(), e.matrices.begin() + n);
        c.operators.assign(e.operators.begin(), e.operators.begin() + n - 1);
        return c;
    }
    c.operators = e.operators;
    for (const Matrix& m : e.matrices) {
        Matrix d{std::min(m.rows, measure == Measure::Rows ? k : m.rows),
                 std::min(m.cols, measure == Measure::Columns ? k : m.cols),
                 {}};
        for (int64_t r = 0; r < d.rows; ++r) {
            // The index steps by the old width m.cols, as the source values still lie in rows of
            // that length.
            for (int64_t col = 0; col < d.cols; ++col)
                d.values.push_back(m.values[static_cast<std::size_t>(r * m.cols + col)]);
        }
        c.matrices.push_back(std::move(d));
    }
    return c;
}

int64_t size(const Expression& e, Measure measure) {
    int64_t n = 0;
    for (const Matrix& m : e.matrices) n = std::max(n, measure == Measure::Rows ? m.rows : m.cols);
    return measure == Measure::Terms || measure == Measure::Factors ? static_cast<int64_t>(e.matrices.size()) : n;
}

enum class Answer { Agrees, Same, Other };

// The largest count below n that agrees, while n differs as `v` does.
std::optional<Boundary> search(const Expression& e, Measure measure, const Verdict& v, const Verdicts& verdictOf,
                               const Admissible& admissible) {
    const int64_t n = size(e, measure);
    if (n < 2) return std::nullopt;
    const auto answer = [&](int64_t k) {
        const std::string candidate = render(cut(e, measure, k));
        if (!admissible(candidate)) return Answer::Other;
        const Verdict w = verdictOf(candidate);
        return w.kind == DiffKind::None ? Answer::Agrees : sameDifference(w, v) ? Answer::Same : Answer::Other;
    };
    if (v.kind == DiffKind::TimeLimit) {
        // One halving only: a try that fails takes the whole limit.
        if (answer(n / 2) == Answer::Agrees) return Boundary{measure, n / 2, n};
        return std::nullopt;
    }
    const Answer below = answer(n - 1);
    if (below == Answer::Agrees) return Boundary{measure, n - 1, n};
    // The halving needs a failing end and a passing end. If n - 1 fails in another way, or a count
    // of 1 does not agree, there is no such pair.
    if (below == Answer::Other || answer(1) != Answer::Agrees) return std::nullopt;
    int64_t passes = 1;
    int64_t fails = n - 1;
    // Throughout, passes agrees and fails differs as v does; the loop ends when they are
    // neighbours. For a program that breaks above 256 and n = 300, the pair goes 1 and 299, 150
    // and 299, 224 and 299, 224 and 261, and ends at 256 and 257.
    while (fails - passes > 1) {
        const int64_t mid = passes + (fails - passes) / 2;
        const Answer a = answer(mid);
        if (a == Answer::Other) return std::nullopt;
        (a == Answer::Agrees ? passes : fails) = mid;
    }
    return Boundary{measure, passes, fails};
}

// A count that a program is likely to have as a fixed limit: 10, 20, 50,
// 100, ... or a power of two from 16 on.
bool round(int64_t n) {
    if (n >= 16 && (n & (n - 1)) == 0) return true;
    // This also turns 0 away, on which the loop below would never end. 200 comes down to 2 and
    // counts as round; 300 comes down to 3 and does not.
    if (n < 10) return false;
    while (n % 10 == 0) n /= 10;
    return n == 1 || n == 2 || n == 5;
}

std::string noun(Measure m, int64_t n) {
    const bool one = n == 1;
    switch (m) {
        case Measure::Terms: return one ? "term" : "terms";
        case Measure::Factors: return one ? "factor" : "factors";
        case Measure::Rows: return one ? "row" : "rows";
        case Measure::Columns: return one ? "column" : "columns";
    }
    return "";
}

// n to two significant digits: 58 211 as 58 000.
int64_t roughly(int64_t n) {
    int64_t scale = 1;
    while (n / scale >= 100) scale *= 10;
    return n / scale * scale;
}

}  // namespace

std::optional<Boundary> findBoundary(const std::string& text, const Verdict& v, const Verdicts& verdictOf,
                                     const Admissible& admissible) {
    if (v.kind != DiffKind::Crash && v.kind != DiffKind::TimeLimit && v.kind != DiffKind::Status) return std::nullopt;
    const std::optional<Expression> e = readExpression(text);
    if (!e) return std::nullopt;
    // A single matrix has no operators, so it counts as a product of one factor; search refuses a
    // size below 2 and the rows come next.
    const bool product = std::all_of(e->operators.begin(), e->operators.end(), [](auto op) { return op == "*"; });
    for (const Measure m : {product ? Measure::Factors : Measure::Terms, Measure::Rows, Measure::Columns}) {
        if (std::optional<Boundary> b = search(*e, m, v, verdictOf, admissible)) return b;
    }
    return std::nullopt;
}

std::string describeBoundary(const Boundary& b, const Verdict& v) {
    const auto counted = [&](int64_t n) { return grouped(static_cast<uint64_t>(n)) + " " + noun(b.measure, n); };
    std::string out = "passes with " + counted(b.passes) + ", fails with " + counted(b.fails);
    const bool chain = b.measure == Measure::Terms || b.measure == Measure::Factors;
    // The pair for a time limit is n / 2 and n, seldom neighbours, so it is settled before the
    // test for a fixed limit, which takes passes as exact.
    if (v.kind == DiffKind::TimeLimit) {
        const char* what = b.measure == Measure::Terms     ? "long sums"
                           : b.measure == Measure::Factors ? "long products"
                                                           : "big matrices";
        return out + ": only " + what + " are slow: likely time that grows faster than the input";
    }
    if (v.kind == DiffKind::Crash && chain && b.fails >= 1000) {
        return out + ": " + "crashes from about " + counted(roughly(b.fails)) + " on: likely recursion once per " +
               noun(b.measure, 1);
    }
    // The limit is judged by the count that still passes: with room for 100 rows, 100 pass and 101
    // fail.
    if (round(b.passes)) return out + ": likely a fixed limit of " + grouped(static_cast<uint64_t>(b.passes));
    return out;
}

}  // namespace genref::checker
