// The case kept of a difference that shows on some runs only: the shrunk
// case where it shows on every run, else the newest input the shrinker went
// through that does, cut by a count past where every run shows it by as
// much again as the range where some runs do is wide.
// The runs are made up: a sum that "crashes" on every run from a count of
// terms, on some runs from a lower one, on none below.
#include "checker/run/reproduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace genref::checker {
namespace {

// A sum of n terms of 1 x 1, or of 1 x 2.
std::string sum(int64_t n, const std::string& term = "1 1\n1\n") {
    std::string text = term;
    for (int64_t i = 1; i < n; ++i) text += "+\n" + term;
    return text;
}

// A program that fails on every run from `always` terms on, on `some` of
// the runs from `sometimes` on, and passes below; every input that is not a
// sum fails on the runs its table says, round after round (the last round's
// again once they run out).
struct Program {
    int64_t sometimes = 0;
    int64_t always = 0;
    int some = 0;
    std::vector<std::pair<std::string, std::vector<int>>> others = {};
    mutable int64_t runs = 0;
    mutable std::vector<std::size_t> rounds = {};  // of each of `others`

    int operator()(const std::string& text, int n) const {
        runs += n;
        rounds.resize(others.size());
        for (std::size_t i = 0; i < others.size(); ++i) {
            const std::vector<int>& failed = others[i].second;
            if (text == others[i].first) return failed[std::min(rounds[i]++, failed.size() - 1)];
        }
        const int64_t terms = boundaryCount(text, BoundaryUnit::Terms);
        return terms >= always ? n : terms >= sometimes ? some : 0;
    }
};

TEST(Reproduce, TheCaseKept) {
    struct Case {
        const char* name;
        std::string shrunk;
        std::vector<std::string> steps;  // newest first
        Program program;
        std::string kept;
        int failed;
        int shrunkFailed;
        int64_t count;  // of terms, where stepped up by them; 0: not
    };
    const Case cases[] = {
        // Every run of two rounds, and of the sum a term shorter.
        {"shows on every run", sum(120), {sum(200), sum(1000)}, {100, 110, 5}, sum(120), 20, -1, 0},
        {"a boundary that does not move", sum(120), {sum(200)}, {120, 120, 0}, sum(120), 20, -1, 0},
        // From 110 on every run, from 100 on some, the shrunk case at 105:
        // bisected to 110, and as far again above as the range is wide (10).
        {"stepped up by the count of terms", sum(105), {sum(200), sum(1000)}, {100, 110, 5}, sum(120), 20, 5, 120},
        // The shrunk case on every run, where the sum a term shorter shows it
        // on some runs only: near the top of the range all the same.
        {"every run, at the top of the range", sum(105), {sum(200)}, {100, 105, 5}, sum(110), 20, 20, 110},
        // The margin reaches past the newest input that shows it on every
        // run: cut from an older one; and stops at the input it came from.
        {"stepped up past the newest input", sum(105), {sum(112), sum(1000)}, {100, 110, 5}, sum(120), 20, 5, 120},
        {"stepped up as far as the input", sum(105), {sum(112)}, {100, 110, 5}, sum(112), 20, 5, 112},
        // Not from an input of another shape, whose cut would be a case of
        // another boundary.
        {"not past the input to one of another shape",
         sum(105),
         {sum(112), sum(1000, "1 2\n1 1\n")},
         {100, 110, 5},
         sum(112),
         20,
         5,
         112},
        // Inputs that are no expression: the newest that shows it on every
        // run, as it is.
        {"stepped up to an input as it was",
         "x",
         {"xx", "xxx", "xxxx"},
         {0, 0, 0, {{"x", {3}}, {"xx", {19}}, {"xxx", {20}}, {"xxxx", {20}}}},
         "xxx",
         20,
         3,
         0},
        // Every run of a first round, not of the second.
        {"a second round not on every run", "x", {"xx"}, {0, 0, 0, {{"x", {20, 19}}, {"xx", {20}}}}, "xx", 20, 19, 0},
        // None shows it on every run: the shrunk case, said so.
        {"no input shows it on every run", "x", {"xx"}, {0, 0, 0, {{"x", {3}}, {"xx", {19}}}}, "x", 3, -1, 0},
    };
    for (const Case& c : cases) {
        const Settled s = settleCase(c.shrunk, c.steps, c.program, nullptr);
        EXPECT_EQ(s.text, c.kept) << c.name << ": " << boundaryCount(s.text, BoundaryUnit::Terms) << " terms";
        EXPECT_EQ(s.reproduction.runs, kCaseRuns) << c.name;
        EXPECT_EQ(s.reproduction.failed, c.failed) << c.name;
        EXPECT_EQ(s.reproduction.shrunkFailed, c.shrunkFailed) << c.name;
        EXPECT_EQ(s.reproduction.unit.has_value(), c.count != 0) << c.name;
        EXPECT_EQ(s.reproduction.unit ? s.reproduction.count : 0, c.count) << c.name;
    }
}

// A cut that shrinking would not try counts as one that does not show it:
// here every cut, so that the input is kept as it was.
TEST(Reproduce, OnlyAdmissibleCuts) {
    const Program program{100, 110, 5};
    const Settled s = settleCase(sum(105), {sum(1000)}, program, [](const std::string&) { return false; });
    EXPECT_EQ(s.text, sum(1000));
    EXPECT_EQ(s.reproduction.count, 1000);
}

}  // namespace
}  // namespace genref::checker
