#include "checker/judge/boundary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "checker/input/expression.h"
#include "checker/judge/diff.h"
#include "checker/judge/units.h"

namespace genref::checker {

namespace {

// The case as the checker reads every input, when it is a whole expression
// of matrices with rows and columns: a matrix after every operator, nothing
// but white space after the last one. Where its parts stand, not their
// text: a case of tens of megabytes takes a few bytes for each matrix, and
// each cut reads the values it keeps from the case itself.
struct Expression {
    std::string_view input;
    ExpressionOutline outline;
    std::vector<TermRange> terms;  // of the sum: a product is one
};

std::optional<Expression> wholeExpression(std::string_view input) {
    Expression e{input, outlineExpression(input), {}};
    const ExpressionOutline& o = e.outline;
    if (o.matrices.empty() || o.operators.size() + 1 != o.matrices.size()) return std::nullopt;
    const std::string_view rest = input.substr(std::min(o.rest, input.size()));
    if (!std::all_of(rest.begin(), rest.end(), isFormatSpace)) return std::nullopt;
    for (const Shape& m : o.shapes) {
        if (m.rows < 1 || m.cols < 1) return std::nullopt;
    }
    e.terms = termsOf(o.matrices.size(), [&](std::size_t i) { return input[o.operators[i].end - 1]; });
    return e;
}

// The next number of the case at or after `at` (white space before it
// skipped): its sign and digits as written; `at` moves past it.
std::string_view nextNumber(std::string_view input, std::size_t& at) {
    while (at < input.size() && isFormatSpace(input[at])) ++at;
    int32_t value = 0;
    const std::size_t begin = at;
    at = readNumberAt(input, at, &value);
    return input.substr(begin, at - begin);
}

// The expression cut to `k` of the unit, laid out plainly (a line for each
// header, row and operator): its first k terms (or factors), or every matrix
// to at most k rows or columns.
std::string cut(const Expression& e, BoundaryUnit unit, int64_t k) {
    const ExpressionOutline& o = e.outline;
    std::size_t count = o.matrices.size();
    if (unit == BoundaryUnit::Terms) count = e.terms[static_cast<std::size_t>(k) - 1].last + 1;
    if (unit == BoundaryUnit::Factors) count = static_cast<std::size_t>(k);
    const int64_t rowsAtMost = unit == BoundaryUnit::Rows ? k : INT64_MAX;
    const int64_t colsAtMost = unit == BoundaryUnit::Columns ? k : INT64_MAX;
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const Shape& m = o.shapes[i];
        const int64_t rows = std::min<int64_t>(m.rows, rowsAtMost);
        const int64_t cols = std::min<int64_t>(m.cols, colsAtMost);
        out += std::to_string(rows) + " " + std::to_string(cols) + "\n";
        // Its values in the order they stand, row by row, after its counts.
        std::size_t at = o.matrices[i].begin;
        nextNumber(e.input, at);
        nextNumber(e.input, at);
        for (int64_t r = 0; r < rows; ++r) {
            for (int64_t c = 0; c < m.cols; ++c) {
                const std::string_view value = nextNumber(e.input, at);
                if (c >= cols) continue;
                out += value;
                out += c + 1 == cols ? '\n' : ' ';
            }
        }
        if (i + 1 < count) {
            out += e.input[o.operators[i].end - 1];
            out += '\n';
        }
    }
    return out;
}

int64_t size(const Expression& e, BoundaryUnit unit) {
    int64_t n = 0;
    for (const Shape& m : e.outline.shapes) n = std::max<int64_t>(n, unit == BoundaryUnit::Rows ? m.rows : m.cols);
    if (unit == BoundaryUnit::Terms) return static_cast<int64_t>(e.terms.size());
    return unit == BoundaryUnit::Factors ? static_cast<int64_t>(e.outline.matrices.size()) : n;
}

// What a cut shows.
enum class Shows { Agreement, TheDifference, AnotherDifference };

// The program on candidates of one case: whether each agrees, differs as
// the case does, or otherwise (a candidate that shrinking would not try
// counts as otherwise), and its CPU time.
class Probe {
public:
    Probe(const Verdict& v, const Verdicts& verdictOf, const CutAllowed& admissible)
        : v_(v), verdictOf_(verdictOf), admissible_(admissible) {}

    Shows operator()(const std::string& candidate, double* seconds = nullptr) const {
        if (!admissible_(candidate)) return Shows::AnotherDifference;
        const Tried t = verdictOf_(candidate);
        if (seconds != nullptr) *seconds = t.cpuSeconds;
        if (t.verdict.kind == DiffKind::None) return Shows::Agreement;
        return sameDifference(t.verdict, v_) ? Shows::TheDifference : Shows::AnotherDifference;
    }

private:
    const Verdict& v_;
    const Verdicts& verdictOf_;
    const CutAllowed& admissible_;
};

// The largest count below n that agrees, while n differs as `v` does.
std::optional<Boundary> search(const Expression& e, BoundaryUnit unit, const Verdict& v, const Probe& probe) {
    const int64_t n = size(e, unit);
    if (n < 2) return std::nullopt;
    const auto answer = [&](int64_t k, double* seconds = nullptr) { return probe(cut(e, unit, k), seconds); };
    if (v.kind == DiffKind::TimeLimit) {
        // One halving only: a try that fails takes the whole limit. Half of
        // that again, for how the time grows.
        Boundary b{unit, n / 2, n};
        if (answer(n / 2, &b.passesSeconds) != Shows::Agreement) return std::nullopt;
        if (n / 4 >= 1 && answer(n / 4, &b.quarterSeconds) == Shows::Agreement) b.quarter = n / 4;
        return b;
    }
    // The boundary between two counts, with the cuts that were run.
    const auto between = [&](int64_t passes, int64_t fails) {
        Boundary b{unit, passes, fails};
        b.passingCut = cut(e, unit, passes);
        b.failingCut = cut(e, unit, fails);
        return b;
    };
    const Shows below = answer(n - 1);
    if (below == Shows::Agreement) return between(n - 1, n);
    if (below == Shows::AnotherDifference || answer(1) != Shows::Agreement) return std::nullopt;
    int64_t passes = 1;
    int64_t fails = n - 1;
    while (fails - passes > 1) {
        const int64_t mid = passes + (fails - passes) / 2;
        const Shows a = answer(mid);
        if (a == Shows::AnotherDifference) return std::nullopt;
        (a == Shows::Agreement ? passes : fails) = mid;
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
    const std::string half = cut(e, counted.unit, std::max<int64_t>(1, counted.passes / 2));
    const auto halfSize = static_cast<int64_t>(half.size());
    const auto passingSize = static_cast<int64_t>(cut(e, counted.unit, counted.passes).size());
    const auto failingSize = static_cast<int64_t>(cut(e, counted.unit, counted.fails).size());
    if (failingSize <= passingSize || passingSize < halfSize ||
        probe(padded(half, failingSize - halfSize)) != Shows::TheDifference ||
        probe(padded(half, passingSize - halfSize)) != Shows::Agreement) {
        return std::nullopt;
    }
    int64_t passes = passingSize - halfSize;
    int64_t fails = failingSize - halfSize;
    while (fails - passes > 1) {
        const int64_t mid = passes + (fails - passes) / 2;
        const Shows a = probe(padded(half, mid));
        if (a == Shows::AnotherDifference) return std::nullopt;
        (a == Shows::Agreement ? passes : fails) = mid;
    }
    const auto trailing = static_cast<int64_t>(half.size() - (half.find_last_not_of(" \n") + 1));
    return Boundary{BoundaryUnit::Bytes, halfSize + passes, halfSize + fails, trailing};
}

// The longest line of `text`, its line break included: where it begins
// and how long it is.
std::pair<std::size_t, std::size_t> longestLine(const std::string& text) {
    std::pair<std::size_t, std::size_t> longest{0, 0};
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (next - at > longest.second) longest = {at, next - at};
        at = next;
    }
    return longest;
}

// How a line is made longer with nothing else changed: blanks at its end,
// before its line break (which a program that refuses a line longer than
// its buffer meets), or zeros before the digits of its last number (which
// one that cuts such a line in two meets, where the cut falls in a number).
enum class Filler { Blanks, Zeros };

// The text with its longest line made `more` bytes longer by `filler`;
// empty where that line ends in no number to put zeros before.
std::string lengthened(const std::string& text, int64_t more, Filler filler) {
    const auto [at, length] = longestLine(text);
    std::size_t end = at + length;
    if (end > at && text[end - 1] == '\n') --end;
    const auto fill = static_cast<std::size_t>(more);
    if (filler == Filler::Blanks) return text.substr(0, end) + std::string(fill, ' ') + text.substr(end);
    while (end > at && text[end - 1] == ' ') --end;
    std::size_t digits = end;
    while (digits > at && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
    if (digits == end) return "";
    return text.substr(0, digits) + std::string(fill, '0') + text.substr(digits);
}

// Whether a count boundary is one of the bytes of a line, as a program that
// reads its input line by line into a fixed buffer has: the cut to half the
// count that passes, its longest line made as long as the failing cut's,
// fails too, and made as long as the passing cut's, passes, with blanks or
// else with zeros. Then the length where it begins to fail, bisected.
std::optional<Boundary> inALine(const Expression& e, const Boundary& counted, const Probe& probe) {
    const std::string half = cut(e, counted.unit, std::max<int64_t>(1, counted.passes / 2));
    const auto halfLine = static_cast<int64_t>(longestLine(half).second);
    const auto passingLine = static_cast<int64_t>(longestLine(cut(e, counted.unit, counted.passes)).second);
    const auto failingLine = static_cast<int64_t>(longestLine(cut(e, counted.unit, counted.fails)).second);
    if (failingLine <= passingLine || passingLine < halfLine) return std::nullopt;
    const auto shows = [&](int64_t more, Filler filler) {
        const std::string text = lengthened(half, more, filler);
        return text.empty() ? Shows::AnotherDifference : probe(text);
    };
    for (const Filler filler : {Filler::Blanks, Filler::Zeros}) {
        if (shows(failingLine - halfLine, filler) != Shows::TheDifference ||
            shows(passingLine - halfLine, filler) != Shows::Agreement) {
            continue;
        }
        int64_t passes = passingLine - halfLine;
        int64_t fails = failingLine - halfLine;
        while (fails - passes > 1) {
            const int64_t mid = passes + (fails - passes) / 2;
            const Shows a = shows(mid, filler);
            if (a == Shows::AnotherDifference) return std::nullopt;
            (a == Shows::Agreement ? passes : fails) = mid;
        }
        return Boundary{BoundaryUnit::LineBytes, halfLine + passes, halfLine + fails};
    }
    return std::nullopt;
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

std::string noun(BoundaryUnit m, int64_t n) {
    const bool one = n == 1;
    switch (m) {
        case BoundaryUnit::Terms: return one ? "term" : "terms";
        case BoundaryUnit::Factors: return one ? "factor" : "factors";
        case BoundaryUnit::Rows: return one ? "row" : "rows";
        case BoundaryUnit::Columns: return one ? "column" : "columns";
        case BoundaryUnit::Bytes:
        case BoundaryUnit::LineBytes: return one ? "byte" : "bytes";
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
    const auto counted = [&](int64_t n) { return grouped(static_cast<uint64_t>(n)) + " " + noun(b.unit, n); };
    const std::string what = b.unit == BoundaryUnit::Terms     ? "long sums"
                             : b.unit == BoundaryUnit::Factors ? "long products"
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
    const std::string of = " in the number of " + noun(b.unit, 2);
    if (power < 1.5) return {"time-growth", seen + ": only " + what + " are slow", ""};
    if (power < 2.5) return {"time-growth", seen, "time quadratic" + of};
    if (power < 3.5) return {"time-growth", seen, "time cubic" + of};
    return {"time-growth", seen, "time that grows faster than any low power" + of};
}

}  // namespace

int64_t boundaryCount(const std::string& text, BoundaryUnit unit) {
    const std::optional<Expression> e = wholeExpression(text);
    return e && unit != BoundaryUnit::Bytes && unit != BoundaryUnit::LineBytes ? size(*e, unit) : 0;
}

std::string boundaryCut(const std::string& text, BoundaryUnit unit, int64_t k) {
    const std::optional<Expression> e = wholeExpression(text);
    if (!e || unit == BoundaryUnit::Bytes || unit == BoundaryUnit::LineBytes || k < 1 || k > size(*e, unit)) return "";
    return cut(*e, unit, k);
}

const char* unitName(BoundaryUnit unit) {
    switch (unit) {
        case BoundaryUnit::Terms: return "terms";
        case BoundaryUnit::Factors: return "factors";
        case BoundaryUnit::Rows: return "rows";
        case BoundaryUnit::Columns: return "columns";
        case BoundaryUnit::Bytes: return "bytes";
        case BoundaryUnit::LineBytes: return "line-bytes";
    }
    return "";
}

std::optional<Boundary> findBoundary(const std::string& text, const Verdict& v, const Verdicts& verdictOf,
                                     const CutAllowed& admissible) {
    if (v.kind != DiffKind::Crash && v.kind != DiffKind::TimeLimit && v.kind != DiffKind::Status) return std::nullopt;
    const std::optional<Expression> e = wholeExpression(text);
    if (!e) return std::nullopt;
    const Probe probe(v, verdictOf, admissible);
    const bool product = e->terms.size() == 1;
    for (const BoundaryUnit m :
         {product ? BoundaryUnit::Factors : BoundaryUnit::Terms, BoundaryUnit::Rows, BoundaryUnit::Columns}) {
        std::optional<Boundary> b = search(*e, m, v, probe);
        if (!b) continue;
        if (v.kind == DiffKind::TimeLimit) return b;
        if (std::optional<Boundary> bytes = inBytes(*e, *b, probe)) return bytes;
        if (std::optional<Boundary> line = inALine(*e, *b, probe)) return line;
        // A product that fails where its first factor alone passes: its
        // result's size may be what matters, which cutting its columns or
        // rows tells.
        if (m == BoundaryUnit::Factors && b->passes == 1) {
            for (const BoundaryUnit cells : {BoundaryUnit::Columns, BoundaryUnit::Rows}) {
                if (std::optional<Boundary> result = search(*e, cells, v, probe)) {
                    result->ofResult = true;
                    return result;
                }
            }
        }
        return b;
    }
    return std::nullopt;
}

std::string whatVaries(const Verdict& v, bool stack) {
    if (v.kind == DiffKind::TimeLimit) return "its time varies from run to run";
    if (v.kind != DiffKind::Crash) return "it varies from run to run";
    return stack ? "the stack's start moves from run to run"
                 : "where the system places the program's memory moves from run to run";
}

Hint describeBoundary(const Boundary& b, const Verdict& v) {
    const auto counted = [&](int64_t n) { return grouped(static_cast<uint64_t>(n)) + " " + noun(b.unit, n); };
    const bool bytes = b.unit == BoundaryUnit::Bytes;
    const std::string seen =
        "passes with " + counted(b.passes) + (bytes ? " of input" : "") + ", fails with " + counted(b.fails);
    // A boundary that moves from run to run: the count from which every
    // run showed it, named where the boundary is said by another measure.
    const auto everyRun = [&](bool stack) {
        if (b.everyRunFrom <= b.fails) return std::string();
        const std::string from = b.ofResult ? counted(b.everyRunFrom) : grouped(static_cast<uint64_t>(b.everyRunFrom));
        return ", on every run from " + from + ": " + whatVaries(v, stack);
    };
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
    if (b.unit == BoundaryUnit::LineBytes) {
        // fgets with a buffer of n bytes holds a line of n - 1 and its end;
        // a line's buffer may be smaller than an input's (256 bytes).
        const auto lineBuffer = [](int64_t n) {
            if (n >= 64 && n < 1024 && (n & (n - 1)) == 0) return grouped(static_cast<uint64_t>(n)) + " bytes";
            if (n >= 100 && n < 1000 && round(n)) return grouped(static_cast<uint64_t>(n)) + " bytes";
            return bufferSize(n);
        };
        std::string buffer = lineBuffer(b.fails);
        if (buffer.empty()) buffer = lineBuffer(b.passes);
        return {buffer.empty() ? "boundary" : "line-buffer",
                "passes with a line of " + counted(b.passes) + ", fails with a line of " + counted(b.fails),
                buffer.empty() ? "" : "a fixed line buffer of " + buffer};
    }
    // The result's shape on either side, where a product's size is what a
    // count of its rows or columns changed.
    const auto shape = [](const std::string& cut) {
        const std::optional<Expression> c = wholeExpression(cut);
        if (!c) return std::string("?");
        const int64_t rows = c->outline.shapes.front().rows;
        const int64_t cols = c->outline.shapes.back().cols;
        return grouped(static_cast<uint64_t>(rows)) + " x " + grouped(static_cast<uint64_t>(cols));
    };
    const std::string said = b.ofResult ? "passes with a result of " + shape(b.passingCut) +
                                              ", fails with a result of " + shape(b.failingCut)
                                        : seen;
    if (b.model) return {b.model->name, said + ": " + b.model->seen + everyRun(true), b.model->cause};
    if (b.ofResult) return {"result-size", said + everyRun(false), ""};
    const bool chain = b.unit == BoundaryUnit::Terms || b.unit == BoundaryUnit::Factors;
    if (v.kind == DiffKind::Crash && chain && b.fails >= 1000) {
        return {"recursion", seen + ": crashes from about " + counted(roughly(b.fails)) + " on" + everyRun(true),
                "recursion once per " + noun(b.unit, 1)};
    }
    if (round(b.passes)) {
        return {"fixed-limit", seen + everyRun(false), "a fixed limit of " + grouped(static_cast<uint64_t>(b.passes))};
    }
    return {"boundary", seen + everyRun(false), ""};
}

}  // namespace genref::checker
