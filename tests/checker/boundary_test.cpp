// Where a difference that depends on size begins, found by trying the case
// cut down, against programs made up here: each fails past a count that the
// search must find, whatever the count of the case it starts from.
#include "checker/run/boundary.h"

#include <gtest/gtest.h>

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

Verdict verdict(DiffKind kind, int expected = 0, int actual = 0) {
    Verdict v;
    v.kind = kind;
    v.expectedStatus = expected;
    v.actualStatus = actual;
    return v;
}

const Admissible kAny = [](const std::string&) { return true; };

TEST(Boundary, FindsWhereTheDifferenceBeginsAndNamesTheLikelyCause) {
    const Verdict crash = verdict(DiffKind::Crash, 0, 11);
    const Verdict status = verdict(DiffKind::Status, 0, 100);
    const Verdict slow = verdict(DiffKind::TimeLimit);
    struct Case {
        const char* name;
        std::string text;
        Verdict v;
        int limit;    // the program differs past this many
        bool byRows;  // counts rows, else terms
        const char* said;
    };
    const Case cases[] = {
        {"a fixed array of 100 rows, from 101 rows", sum(1, 101, 1), status, 100, true,
         "passes with 100 rows, fails with 101 rows: likely a fixed limit of 100"},
        {"a fixed array of 100 rows, from far more", sum(1, 700, 1), status, 100, true,
         "passes with 100 rows, fails with 101 rows: likely a fixed limit of 100"},
        {"recursion once per term", sum(3000, 1, 1), crash, 2345, false,
         "passes with 2345 terms, fails with 2346 terms: crashes from about 2300 terms on: likely recursion once "
         "per term"},
        {"a product", sum(40, 1, 1, "*"), status, 37, false, "passes with 37 factors, fails with 38 factors"},
        {"time that grows faster", sum(2000, 1, 1), slow, 1500, false,
         "passes with 1000 terms, fails with 2000 terms: only long sums are slow: likely time that grows faster "
         "than the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        const Verdicts program = [&](const std::string& text) {
            ++runs;
            const int n = c.byRows ? rowsOf(text) : countOf(text, "1 1\n");
            return n > c.limit ? c.v : Verdict{};
        };
        const std::optional<Boundary> b = findBoundary(c.text, c.v, program, kAny);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(describeBoundary(*b, c.v), c.said);
        EXPECT_LE(runs, 40);
    }
}

TEST(Boundary, NoneWhereSizeIsNotTheCause) {
    const Verdict status = verdict(DiffKind::Status, 0, 100);
    const Verdicts always = [&](const std::string&) { return status; };
    const Verdicts otherwise = [&](const std::string&) { return verdict(DiffKind::Status, 0, 1); };
    EXPECT_FALSE(findBoundary(sum(5, 3, 3), status, always, kAny).has_value());
    // A cut that differs in another way is no pass.
    EXPECT_FALSE(findBoundary(sum(5, 3, 3), status, otherwise, kAny).has_value());
    // Nor one that the shrinking would not have tried (a product whose sizes
    // no longer fit, a valid input turned bad).
    const Admissible none = [](const std::string&) { return false; };
    EXPECT_FALSE(findBoundary(
                     sum(5, 3, 3), status, [](const std::string&) { return Verdict{}; }, none)
                     .has_value());
    // An input that is no expression, and a difference of output.
    EXPECT_FALSE(findBoundary("1 1 5 x\n", status, always, kAny).has_value());
    EXPECT_FALSE(findBoundary(sum(5, 3, 3), verdict(DiffKind::Output), always, kAny).has_value());
}

}  // namespace
}  // namespace genref::checker
