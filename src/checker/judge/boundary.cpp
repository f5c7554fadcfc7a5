#include "checker/judge/boundary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "checker/judge/diff.h"
#include "checker/judge/units.h"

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
    std::vector<std::size_t> termEnds;        // of each term of the sum: one past its last matrix
};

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
        if (!rows || !cols || *rows > left / *cols) return std::nullopt;
        const auto n = static_cast<std::size_t>(*rows * *cols);
        Matrix m{*rows,
                 *cols,
                 {t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(at + n)}};
        e.matrices.push_back(std::move(m));
        at += n;
        if (at == t.size()) {
            e.termEnds.push_back(e.matrices.size());
            return e;
        }
        if (t[at] != "+" && t[at] != "-" && t[at] != "*") return std::nullopt;
        if (t[at] != "*") e.termEnds.push_back(e.matrices.size());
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

// The expression cut to `k` of the measure: its first k terms (or
// factors), or every matrix to at most k rows or columns.
Expression cut(const Expression& e, Measure measure, int64_t k) {
    Expression c;
    if (measure == Measure::Terms || measure == Measure::Factors) {
        const auto n = static_cast<std::ptrdiff_t>(
            measure == Measure::Terms ? e.termEnds[static_cast<std::size_t>(k) - 1] : static_cast<std::size_t>(k));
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
    if (measure == Measure::Terms) return static_cast<int64_t>(e.termEnds.size());
    return measure == Measure::Factors ? static_cast<int64_t>(e.matrices.size()) : n;
}

enum class Answer { Agrees, Same, Other };

// The program on candidates of one case: whether each agrees, differs as
// the case does, or otherwise (a candidate that shrinking would not try
// counts as otherwise), and its CPU time.
class Probe {
public:
    Probe(const Verdict& v, const Verdicts& verdictOf, const CutAllowed& admissible)
        : v_(v), verdictOf_(verdictOf), admissible_(admissible) {}

    Answer operator()(const std::string& candidate, double* seconds = nullptr) const {
        if (!admissible_(candidate)) return Answer::Other;
        const Tried t = verdictOf_(candidate);
        if (seconds != nullptr) *seconds = t.cpuSeconds;
        if (t.verdict.kind == DiffKind::None) return Answer::Agrees;
        return sameDifference(t.verdict, v_) ? Answer::Same : Answer::Other;
    }

private:
    const Verdict& v_;
    const Verdicts& verdictOf_;
    const CutAllowed& admissible_;
};

// The largest count below n that agrees, while n differs as `v` does.
std::optional<Boundary> search(const Expression& e, Measure measure, const Verdict& v, const Probe& probe) {
    const int64_t n = size(e, measure);
    if (n < 2) return std::nullopt;
    const auto answer = [&](int64_t k, double* seconds = nullptr) {
        return probe(render(cut(e, measure, k)), seconds);
    };
    if (v.kind == DiffKind::TimeLimit) {
        // One halving only: a try that fails takes the whole limit. Half of
        // that again, for how the time grows.
        Boundary b{measure, n / 2, n};
        if (answer(n / 2, &b.passesSeconds) != Answer::Agrees) return std::nullopt;
        if (n / 4 >= 1 && answer(n / 4, &b.quarterSeconds) == Answer::Agrees) b.quarter = n / 4;
        return b;
    }
    // The boundary between two counts, with the cuts that were run.
    const auto between = [&](int64_t passes, int64_t fails) {
        Boundary b{measure, passes, fails};
        b.passingCut = render(cut(e, measure, passes));
        b.failingCut = render(cut(e, measure, fails));
        return b;
    };
    const Answer below = answer(n - 1);
    if (below == Answer::Agrees) return between(n - 1, n);
    if (below == Answer::Other || answer(1) != Answer::Agrees) return std::nullopt;
    int64_t passes = 1;
    int64_t fails = n - 1;
    while (fails - passes > 1) {
        const int64_t mid = passes + (fails - passes) / 2;
        const Answer a = answer(mid);
        if (a == Answer::Other) return std::nullopt;
        (a == Answer::Agrees ? passes : fails) = mid;
    }
    return between(passes, fails);
}

// The input with `blank` blank lines before it.
std::string padded(const std::string& text, int64_t blank) {
    return std::string(static_cast<std::size_t>(blank), '\n') + text;
}

// Whether a count boundary is one of bytes: the cut to half the count that
// passes, made as long as the cut that fails by blank lines before it,
// fails too (well below the count's boundary, where a depth of recursion
// that a stack allows by a few frames more or less cannot tell), and as long
// as the cut that passes, passes. Then the number of blank lines where it
// begins to fail, bisected between the two.
std::optional<Boundary> inBytes(const Expression& e, const Boundary& counted, const Probe& probe) {
    const std::string half = render(cut(e, counted.measure, std::max<int64_t>(1, counted.passes / 2)));
    const auto halfSize = static_cast<int64_t>(half.size());
    const auto passingSize = static_cast<int64_t>(render(cut(e, counted.measure, counted.passes)).size());
    const auto failingSize = static_cast<int64_t>(render(cut(e, counted.measure, counted.fails)).size());
    if (failingSize <= passingSize || passingSize < halfSize ||
        probe(padded(half, failingSize - halfSize)) != Answer::Same ||
        probe(padded(half, passingSize - halfSize)) != Answer::Agrees) {
        return std::nullopt;
    }
    int64_t passes = passingSize - halfSize;
    int64_t fails = failingSize - halfSize;
    while (fails - passes > 1) {
        const int64_t mid = passes + (fails - passes) / 2;
        const Answer a = probe(padded(half, mid));
        if (a == Answer::Other) return std::nullopt;
        (a == Answer::Agrees ? passes : fails) = mid;
    }
    const auto trailing = static_cast<int64_t>(half.size() - (half.find_last_not_of(" \n") + 1));
    return Boundary{Measure::Bytes, halfSize + passes, halfSize + fails, trailing};
}

// A count that a program is likely to have as a fixed limit: 10, 20, 50,
// 100, ... or a power of two from 16 on.
bool round(int64_t n) {
    if (n >= 16 && (n & (n - 1)) == 0) return true;
    if (n < 10) return false;
    while (n % 10 == 0) n /= 10;
    return n == 1 || n == 2 || n == 5;
}

// A size in bytes that a program is likely to have as a buffer's: a power
// of two from 1 KiB on ("64 KiB", "1 MiB"), or a round count from 1000 on
// ("100 000 bytes"); empty for another.
std::string bufferSize(int64_t n) {
    if (n >= 1024 && (n & (n - 1)) == 0) {
        return n >= (int64_t{1} << 20) ? std::to_string(n >> 20) + " MiB" : std::to_string(n >> 10) + " KiB";
    }
    if (n >= 1000 && round(n)) return grouped(static_cast<uint64_t>(n)) + " bytes";
    return "";
}

std::string noun(Measure m, int64_t n) {
    const bool one = n == 1;
    switch (m) {
        case Measure::Terms: return one ? "term" : "terms";
        case Measure::Factors: return one ? "factor" : "factors";
        case Measure::Rows: return one ? "row" : "rows";
        case Measure::Columns: return one ? "column" : "columns";
        case Measure::Bytes: return one ? "byte" : "bytes";
    }
    return "";
}

// n to two significant digits: 58 211 as 58 000.
int64_t roughly(int64_t n) {
    int64_t scale = 1;
    while (n / scale >= 100) scale *= 10;
    return n / scale * scale;
}

// Times below this are too short to say how they grow.
constexpr double kShortestTimed = 0.005;

// How the time of a difference of time grows: "962 terms took 14.5 ms, 1923
// terms 58.1 ms: twice as many, 4.0 times the time" and "time quadratic in
// the number of terms".
Hint growth(const Boundary& b) {
    const auto counted = [&](int64_t n) { return grouped(static_cast<uint64_t>(n)) + " " + noun(b.measure, n); };
    const std::string what = b.measure == Measure::Terms     ? "long sums"
                             : b.measure == Measure::Factors ? "long products"
                                                             : "big matrices";
    if (b.quarter == 0 || b.quarterSeconds < kShortestTimed || b.passesSeconds <= b.quarterSeconds) {
        return {"time-growth", "only " + what + " are slow", "time that grows faster than the input"};
    }
    const double ratio = b.passesSeconds / b.quarterSeconds;
    const double power = std::log(ratio) / std::log(static_cast<double>(b.passes) / static_cast<double>(b.quarter));
    char times[32];
    std::snprintf(times, sizeof times, "%.1f", ratio);
    const std::string seen = counted(b.quarter) + " took " + humanTime(b.quarterSeconds) + ", " + counted(b.passes) +
                             " " + humanTime(b.passesSeconds) + " of CPU time: twice as many, " + times +
                             " times the time";
    const std::string of = " in the number of " + noun(b.measure, 2);
    if (power < 1.5) return {"time-growth", seen + ": only " + what + " are slow", ""};
    if (power < 2.5) return {"time-growth", seen, "time quadratic" + of};
    if (power < 3.5) return {"time-growth", seen, "time cubic" + of};
    return {"time-growth", seen, "time that grows faster than any low power" + of};
}

}  // namespace

std::optional<Boundary> findBoundary(const std::string& text, const Verdict& v, const Verdicts& verdictOf,
                                     const CutAllowed& admissible) {
    if (v.kind != DiffKind::Crash && v.kind != DiffKind::TimeLimit && v.kind != DiffKind::Status) return std::nullopt;
    const std::optional<Expression> e = readExpression(text);
    if (!e) return std::nullopt;
    const Probe probe(v, verdictOf, admissible);
    const bool product = e->termEnds.size() == 1;
    for (const Measure m : {product ? Measure::Factors : Measure::Terms, Measure::Rows, Measure::Columns}) {
        std::optional<Boundary> b = search(*e, m, v, probe);
        if (!b) continue;
        if (v.kind == DiffKind::TimeLimit) return b;
        if (std::optional<Boundary> bytes = inBytes(*e, *b, probe)) return bytes;
        return b;
    }
    return std::nullopt;
}

Hint describeBoundary(const Boundary& b, const Verdict& v) {
    const auto counted = [&](int64_t n) { return grouped(static_cast<uint64_t>(n)) + " " + noun(b.measure, n); };
    const bool bytes = b.measure == Measure::Bytes;
    const std::string seen =
        "passes with " + counted(b.passes) + (bytes ? " of input" : "") + ", fails with " + counted(b.fails);
    if (v.kind == DiffKind::TimeLimit) {
        Hint h = growth(b);
        h.seen = seen + ": " + h.seen;
        return h;
    }
    if (bytes) {
        std::string buffer = bufferSize(b.passes - b.trailingSpace);
        if (buffer.empty()) buffer = bufferSize(b.passes);
        return {buffer.empty() ? "boundary" : "input-buffer", seen,
                buffer.empty() ? "" : "a fixed input buffer of " + buffer};
    }
    if (b.model) return {b.model->name, seen + ": " + b.model->seen, b.model->cause};
    const bool chain = b.measure == Measure::Terms || b.measure == Measure::Factors;
    if (v.kind == DiffKind::Crash && chain && b.fails >= 1000) {
        return {"recursion", seen + ": crashes from about " + counted(roughly(b.fails)) + " on",
                "recursion once per " + noun(b.measure, 1)};
    }
    if (round(b.passes)) return {"fixed-limit", seen, "a fixed limit of " + grouped(static_cast<uint64_t>(b.passes))};
    return {"boundary", seen, ""};
}

}  // namespace genref::checker
