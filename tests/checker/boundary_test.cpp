// Where a difference that depends on size begins, found by trying the case
// cut down, against programs made up here: each fails past a count that the
// search must find, whatever the count of the case it starts from.
#include "checker/judge/boundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace genref::checker {
namespace {

// A sum of `terms` matrices of rows x cols, every value 1.
std::string sum(int terms, int rows, int cols, const char* op = "+") {
    std::string out;
    for (int t = 0; t < terms; ++t) {
        if (t > 0) out += std::string(op) + "\n";
        out += std::to_string(rows) + " " + std::to_string(cols) + "\n";
        for (int i = 0; i < rows * cols; ++i) out += (i + 1) % cols == 0 ? "1\n" : "1 ";
    }
    return out;
}

int countOf(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// The first matrix's row count.
int rowsOf(const std::string& text) { return std::stoi(text); }

// A verdict of that kind; `actual` is the exit status, or for a crash the
// signal.
Verdict verdict(DiffKind kind, int expected = 0, int actual = 0) {
    Verdict v;
    v.kind = kind;
    v.expectedStatus = expected;
    (kind == DiffKind::Crash ? v.signal : v.exitStatus) = actual;
    return v;
}

const CutAllowed kAny = [](const std::string&) { return true; };

// A sum of `terms` products of `factors` 1 x 1 matrices each, every value 1.
std::string sumOfProducts(int terms, int factors) {
    std::string out;
    for (int t = 0; t < terms; ++t) {
        for (int f = 0; f < factors; ++f) out += std::string(t + f == 0 ? "" : f == 0 ? "+\n" : "*\n") + "1 1\n1\n";
    }
    return out;
}

// The cells of a lone product's result: the first factor's rows times the
// last one's columns (a lone matrix's own cells).
int resultCells(const std::string& text) {
    const std::size_t star = text.rfind("*\n");
    const std::string last = star == std::string::npos ? text : text.substr(star + 2);
    return std::stoi(text) * std::stoi(last.substr(last.find(' ')));
}

// The bytes of the text's longest line, its line break included.
int longestLine(const std::string& text) {
    std::size_t longest = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1);
        longest = std::max(longest, end + 1 - at);
        at = end + 1;
    }
    return static_cast<int>(longest);
}

// A 1 x cols matrix, every value `value`.
std::string oneRow(int cols, const std::string& value) {
    std::string out = "1 " + std::to_string(cols) + "\n" + value;
    for (int i = 1; i < cols; ++i) out += " " + value;
    return out + "\n";
}

// Whether a number of some line stands across its 1023rd and 1024th bytes:
// where a program that reads lines in pieces of 1023 bytes cuts it in two.
bool splitAt1KiB(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (end - at > 1023 && digit(text[at + 1022]) && digit(text[at + 1023])) return true;
        at = end + 1;
    }
    return false;
}

// Whether the part of the text past its first n bytes holds more than white
// space: what a fixed buffer of n bytes loses.
bool pastBuffer(const std::string& text, std::size_t n) {
    return text.size() > n && text.find_first_not_of(" \n", n) != std::string::npos;
}

TEST(Boundary, FindsWhereTheDifferenceBeginsAndNamesTheLikelyCause) {
    const Verdict crash = verdict(DiffKind::Crash, 0, 11);
    const Verdict status = verdict(DiffKind::Status, 0, 100);
    const Verdict slow = verdict(DiffKind::TimeLimit);
    // What a made-up program counts in an input, and the CPU time it takes.
    const auto matrices = [](const std::string& text) { return countOf(text, "1 1\n"); };
    const auto terms = [](const std::string& text) { return countOf(text, "+") + 1; };
    const auto bytes = [](const std::string& text) { return pastBuffer(text, 4096) ? 1 : 0; };
    const auto quadratic = [](int n) { return 1e-7 * n * n; };
    const auto instant = [](int) { return 0.0001; };
    struct Case {
        const char* name;
        std::string text;
        Verdict v;
        std::function<int(const std::string&)> count;
        int limit;  // the program differs past this many
        std::function<double(int)> seconds;
        const char* said;
    };
    const Case cases[] = {
        {"a fixed array of 100 rows, from 101 rows", sum(1, 101, 1), status, rowsOf, 100, instant,
         "passes with 100 rows, fails with 101 rows: likely a fixed limit of 100"},
        {"a fixed array of 100 rows, from far more", sum(1, 700, 1), status, rowsOf, 100, instant,
         "passes with 100 rows, fails with 101 rows: likely a fixed limit of 100"},
        // Read as any input is read; each cut laid out plainly.
        {"a fixed array of 100 columns, laid out otherwise", "\t1  150\r\n" + sum(1, 150, 1).substr(6), status,
         [](const std::string& t) { return std::stoi(t.substr(t.find(' '))); }, 100, instant,
         "passes with 100 columns, fails with 101 columns: likely a fixed limit of 100"},
        {"recursion once per term", sum(3000, 1, 1), crash, matrices, 2345, instant,
         "passes with 2345 terms, fails with 2346 terms: crashes from about 2300 terms on: likely recursion once "
         "per term"},
        // Terms joined without a blank, "5+1 1", as the homework allows.
        {"recursion once per term of a sum written tightly",
         [] {
             std::string text = "1 1 1";
             for (int i = 1; i < 3000; ++i) text += "+1 1 1";
             return text;
         }(),
         crash, matrices, 2345, instant,
         "passes with 2345 terms, fails with 2346 terms: crashes from about 2300 terms on: likely recursion once "
         "per term"},
        // A product is one term of the sum, however many factors it has.
        {"recursion once per term of a sum of products", sumOfProducts(1500, 3), crash, terms, 1234, instant,
         "passes with 1234 terms, fails with 1235 terms: crashes from about 1200 terms on: likely recursion once "
         "per term"},
        {"a product", sum(40, 1, 1, "*"), status, matrices, 37, instant,
         "passes with 37 factors, fails with 38 factors"},
        // The blank line at the end of the input is lost without harm.
        {"a fixed input buffer of 4 KiB", sum(1, 2100, 1), status, bytes, 0, instant,
         "passes with 4097 bytes of input, fails with 4098 bytes: likely a fixed input buffer of 4 KiB"},
        // A line longer than a buffer of 1 KiB that a program reads lines
        // into: the measure is the line's bytes, not the columns.
        {"a fixed line buffer of 1 KiB", sum(1, 1, 900), status, longestLine, 1023, instant,
         "passes with a line of 1023 bytes, fails with a line of 1024 bytes: likely a fixed line buffer of 1 KiB"},
        {"a fixed line buffer of 256 bytes", sum(1, 1, 900), status, longestLine, 255, instant,
         "passes with a line of 255 bytes, fails with a line of 256 bytes: likely a fixed line buffer of 256 bytes"},
        // A line read in pieces of 1 KiB, a number cut in two where a piece
        // ends: blanks at the line's end cut none, zeros before its last
        // number do.
        {"a line buffer of 1 KiB that cuts a number in two", oneRow(300, "1234"), status,
         [](const std::string& t) { return splitAt1KiB(t) ? 1 : 0; }, 0, instant,
         "passes with a line of 1024 bytes, fails with a line of 1025 bytes: likely a fixed line buffer of 1 KiB"},
        // A product whose factors pass alone: the measure is its result's
        // cells, which cutting its columns changes.
        {"a product's result past 1000 cells", sum(1, 40, 1) + "*\n" + sum(1, 1, 30), crash, resultCells, 1000, instant,
         "passes with a result of 40 x 25, fails with a result of 40 x 26"},
        {"time quadratic in the terms", sum(2000, 1, 1), slow, matrices, 1500, quadratic,
         "passes with 1000 terms, fails with 2000 terms: 500 terms took 25.0 ms, 1000 terms 100.0 ms of CPU time: "
         "twice as many, 4.0 times the time: likely time quadratic in the number of terms"},
        // Times too short to tell how they grow.
        {"time that grows", sum(2000, 1, 1), slow, matrices, 1500, instant,
         "passes with 1000 terms, fails with 2000 terms: only long sums are slow: likely time that grows faster "
         "than the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        const Verdicts program = [&](const std::string& text) {
            ++runs;
            const int n = c.count(text);
            return Tried{n > c.limit ? c.v : Verdict{}, c.seconds(n)};
        };
        const std::optional<Boundary> b = findBoundary(c.text, c.v, program, kAny);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(sentence(describeBoundary(*b, c.v)), c.said);
        EXPECT_LE(runs, 40);
        // The cuts kept for the models are the two sides that were run.
        if (b->unit != BoundaryUnit::Bytes && b->unit != BoundaryUnit::LineBytes && c.v.kind != DiffKind::TimeLimit) {
            EXPECT_LE(c.count(b->passingCut), c.limit);
            EXPECT_GT(c.count(b->failingCut), c.limit);
        }
    }
    // A model that explains both sides is the boundary's hint.
    Boundary stack{BoundaryUnit::Factors, 1, 2};
    stack.model = Hint{"local-array", "a 1023 x 1024 result takes the stack", "a local array"};
    EXPECT_EQ(sentence(describeBoundary(stack, crash)),
              "passes with 1 factor, fails with 2 factors: a 1023 x 1024 result takes the stack: likely a local array");
    // Said by the result's shape, where cutting the columns of a product
    // changed it, and the count from which every run showed it named.
    Boundary result{BoundaryUnit::Columns, 1022, 1023};
    result.ofResult = true;
    result.passingCut = "2 1\n1\n1\n*\n1 1022\n" + sum(1, 1, 1022).substr(7);
    result.failingCut = "2 1\n1\n1\n*\n1 1023\n" + sum(1, 1, 1023).substr(7);
    result.model = stack.model;
    result.everyRunFrom = 1030;
    EXPECT_EQ(sentence(describeBoundary(result, crash)),
              "passes with a result of 2 x 1022, fails with a result of 2 x 1023: a 1023 x 1024 result takes the "
              "stack, on every run from 1030 columns: the stack's start moves from run to run: likely a local array");
}

TEST(Boundary, NoneWhereSizeIsNotTheCause) {
    const Verdict status = verdict(DiffKind::Status, 0, 100);
    const Verdicts always = [&](const std::string&) { return Tried{status, 0}; };
    const Verdicts otherwise = [&](const std::string&) { return Tried{verdict(DiffKind::Status, 0, 1), 0}; };
    EXPECT_FALSE(findBoundary(sum(5, 3, 3), status, always, kAny).has_value());
    // A cut that differs in another way is no pass.
    EXPECT_FALSE(findBoundary(sum(5, 3, 3), status, otherwise, kAny).has_value());
    // Nor one that the shrinking would not have tried (a product whose sizes
    // no longer fit, a valid input turned bad).
    const CutAllowed none = [](const std::string&) { return false; };
    EXPECT_FALSE(findBoundary(
                     sum(5, 3, 3), status, [](const std::string&) { return Tried{}; }, none)
                     .has_value());
    // An input that is no whole expression, and a difference of output.
    for (const std::string& text :
         {sum(5, 3, 3) + "x\n", sum(5, 3, 3) + "+\n", sum(1, 2, 1) + "+\n2 1\n1\nx\n", "0 0\n" + sum(5, 3, 3)}) {
        EXPECT_FALSE(findBoundary(text, status, always, kAny).has_value()) << text;
    }
    EXPECT_FALSE(findBoundary(sum(5, 3, 3), verdict(DiffKind::Output), always, kAny).has_value());
}

}  // namespace
}  // namespace genref::checker
