// Shrinking, with differences that plain functions of the input stand in
// for: each keeps some feature of the input that a faulty program would
// trip over, and the shrunk input must keep it while losing everything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "checker/input/expression.h"
#include "checker/judge/explain.h"
#include "checker/shrink/numbered.h"
#include "checker/shrink/order.h"
#include "checker/shrink/shrink.h"
#include "checker/shrink/tried.h"

namespace {

using genref::Fault;
using genref::checker::Answer;
using genref::checker::ExpressionText;
using genref::checker::parseExpression;
using genref::checker::PassFigures;
using genref::checker::readForFaults;
using genref::checker::render;
using genref::checker::shrink;
using genref::checker::ShrinkLimits;
using genref::checker::simplerThan;
using genref::checker::termsOf;
using genref::checker::TryBatch;
using genref::checker::withinHomeworkRules;

using Predicate = bool (*)(const std::string&);

// Answers up to the first candidate that fails, as the checker does on one
// worker.
TryBatch oracleOf(Predicate p) {
    return [p](const std::vector<std::string>& batch) {
        std::vector<Answer> answers(batch.size(), Answer::Untried);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            answers[i] = p(batch[i]) ? Answer::Fails : Answer::Passes;
            if (answers[i] == Answer::Fails) break;
        }
        return answers;
    };
}

std::string sumOf(int terms, const std::string& matrix) {
    std::string text;
    for (int i = 0; i < terms; ++i) text += (i == 0 ? "" : i % 2 != 0 ? "+\n" : "-\n") + matrix;
    return text;
}

bool valid(const std::string& t) { return readForFaults(t).fault == Fault::None; }

std::size_t termCount(const std::string& t) { return termsOf(parseExpression(t)).size(); }

// The sum of all 1 x 1 terms in 64 bits, against the same in 32 bits.
bool wraps(const std::string& t) {
    if (!valid(t)) return false;
    const ExpressionText e = parseExpression(t);
    if (e.matrices.size() < 2 || e.matrices[0].values.size() != 1) return false;
    int64_t wide = 0;
    uint32_t narrow = 0;
    for (std::size_t i = 0; i < e.matrices.size(); ++i) {
        if (e.matrices[i].values.size() != 1) return false;
        const char op = i == 0 ? '+' : e.operators[i - 1].op;
        if (op == '*') return false;
        const int32_t v = e.matrices[i].values[0].value;
        wide += op == '-' ? -int64_t{v} : int64_t{v};
        narrow += op == '-' ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    }
    return wide != static_cast<int32_t>(narrow);
}

// As the checker shrinks an input that keeps to the homework's rules.
bool withinRules(const std::string& t) { return withinHomeworkRules(t); }

struct Case {
    const char* name;
    std::string input;
    Predicate fails;
    std::string expected;  // the exact result, or empty
    std::size_t atMost;    // else a bound on its size
};

const std::vector<Case>& featureCases() {
    static const std::vector<Case> cases = {
        {"a tab before an operator", "2 2\n1 2\n3 4\n\t+\n2 2\n5 6\n7 8\n",
         [](const std::string& t) {
             const auto r = readForFaults(t);
             return r.fault == Fault::AfterMatrix && t[r.at] == '\t';
         },
         "1 1\n0\t", 0},
        {"a misfit late in a long sum", sumOf(300, "2 2\n1 -2\n3 4\n") + "+\n3 2\n1 2\n3 4\n5 6\n",
         [](const std::string& t) { return readForFaults(t).fault == Fault::SumMisfit; }, "", 16},
        {"a product misfit in a chain", "2 3\n1 2 3\n4 5 6\n*\n3 3\n1 0 0\n0 1 0\n0 0 1\n*\n2 2\n1 2\n3 4\n",
         [](const std::string& t) { return readForFaults(t).fault == Fault::ProductMisfit; }, "", 16},
        {"a value that does not end the input", "3 3\n1 2 3\n4 5 6\n7 8 9\n10\n",
         [](const std::string& t) {
             const auto r = readForFaults(t);
             return r.fault == Fault::AfterMatrix && t[r.at] >= '0' && t[r.at] <= '9';
         },
         "1 1\n0\n0", 0},
        {"a sum of two shapes with equal element counts", "1 9\n1 2 3 4 5 6 7 8 9\n-\n3 3\n1 2 3\n4 5 6\n7 8 9\n",
         [](const std::string& t) {
             const ExpressionText e = parseExpression(t);
             return readForFaults(t).fault == Fault::SumMisfit && e.matrices.size() == 2 &&
                    e.matrices[0].values.size() == e.matrices[1].values.size();
         },
         "", 20},  // 1 x 2 and 2 x 1 of zeros
        {"a sum that wraps", "1 1\n2147483000\n+\n1 1\n5\n+\n1 1\n1000\n-\n1 1\n3\n", wraps, "", 26},
        {"text that is no expression", "hello world, 1 1 5 * 2",
         [](const std::string& t) { return t.find('w') != std::string::npos; }, "w", 0},
        {"an empty input stays empty", "", [](const std::string& t) { return t.empty(); }, "", 0},
    };
    return cases;
}

TEST(Shrink, KeepsTheFeatureAndLosesTheRest) {
    for (const Case& c : featureCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.fails(c.input));
        const auto r = shrink(c.input, oracleOf(c.fails), ShrinkLimits{}, withinRules);
        EXPECT_TRUE(c.fails(r.text)) << r.text;
        EXPECT_TRUE(r.complete);
        if (!c.expected.empty()) {
            EXPECT_EQ(r.text, c.expected);
        } else {
            EXPECT_LE(r.text.size(), c.atMost) << r.text;
        }
    }
}

// However the batches are answered, up to the first failing candidate (one
// worker) or whole (several), no candidate is tried twice, and the result is
// the same.
TEST(Shrink, TriesNoCandidateTwice) {
    std::vector<Case> cases = featureCases();
    cases.push_back({"a deep sum", sumOf(3000, "1 1\n7\n"),
                     [](const std::string& t) { return valid(t) && termCount(t) >= 200; }, "", 3000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string results[2];
        for (const bool whole : {false, true}) {
            std::set<std::string> tried;
            int64_t twice = 0;
            int64_t answered = 0;
            const TryBatch oracle = [&](const std::vector<std::string>& batch) {
                std::vector<Answer> answers(batch.size(), Answer::Untried);
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    twice += tried.insert(batch[i]).second ? 0 : 1;
                    ++answered;
                    answers[i] = c.fails(batch[i]) ? Answer::Fails : Answer::Passes;
                    if (answers[i] == Answer::Fails && !whole) break;
                }
                return answers;
            };
            const auto r = shrink(c.input, oracle, ShrinkLimits{}, withinRules);
            EXPECT_EQ(twice, 0) << (whole ? "whole batches" : "to the first failing");
            EXPECT_EQ(r.tries, answered);
            results[whole ? 1 : 0] = r.text;
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

// Answers every candidate of a batch, as the checker does on several
// workers, and counts the bytes of those longer than `over` bytes.
TryBatch wholeBatchesOf(Predicate p, std::size_t over, std::size_t* bytes) {
    return [p, over, bytes](const std::vector<std::string>& batch) {
        std::vector<Answer> answers;
        for (const std::string& c : batch) {
            answers.push_back(p(c) ? Answer::Fails : Answer::Passes);
            if (c.size() > over) *bytes += c.size();
        }
        return answers;
    };
}

TEST(Shrink, LongSumsAreBisectedToTheDepthThatMatters) {
    // A program that overflows its stack at 1000 terms or more.
    const std::string input = sumOf(20000, "1 1\n7\n");
    const Predicate deep = [](const std::string& t) { return valid(t) && termCount(t) >= 1000; };
    const auto r = shrink(input, oracleOf(deep), ShrinkLimits{}, withinRules);
    EXPECT_EQ(termCount(r.text), 1000u);
    // Values and layout are plain, operators unchanged in kind.
    EXPECT_EQ(r.text.find('7'), std::string::npos);
    // Every failing try of a deep case is as costly as the depth, and one of
    // a case far deeper than it needs to be also costs its size to make and
    // to send: few of those. Those at least twice as long as the result add
    // up to at most twice the input, when whole batches are tried.
    std::size_t bytes = 0;
    const auto whole = shrink(input, wholeBatchesOf(deep, 2 * r.text.size(), &bytes), ShrinkLimits{}, withinRules);
    EXPECT_EQ(whole.text, r.text);
    EXPECT_LE(bytes, 2 * input.size());
}

TEST(Shrink, AFaultAtTheEndOfALongSumIsBisectedFromTheEnd) {
    // A program that fails on the last term only (a check of the sizes it
    // makes at the end, say): every first k terms pass, the last k fail.
    const std::string input = sumOf(20000, "1 1\n7\n") + "+\n1 1\n9\n";
    const Predicate last = [](const std::string& t) { return valid(t) && t.find('9') != std::string::npos; };
    std::size_t bytes = 0;
    const auto r = shrink(input, wholeBatchesOf(last, 4096, &bytes), ShrinkLimits{}, withinRules);
    EXPECT_EQ(r.text, "1 1\n9\n");
    // The first terms are given up on after a round of halves and one even
    // round that all pass, not walked up to the whole sum in rounds of cuts
    // nearly as long as the input.
    EXPECT_LE(bytes, 12 * input.size()) << bytes;
}

TEST(Shrink, BigMatricesAreBisectedToTheSizeThatMatters) {
    // A program with arrays of 149 rows, and a matrix of 599 x 40: halving
    // 599 gives 299 and 149, which passes; bisection finds 150 in a few
    // rounds, where taking one row at a time takes 149.
    std::string input = "599 40\n";
    for (int i = 0; i < 599 * 40; ++i) input += (i % 40 == 39 ? "5\n" : "5 ");
    const Predicate tall = [](const std::string& t) {
        if (!valid(t)) return false;
        const ExpressionText e = parseExpression(t);
        return e.matrices.size() == 1 && e.matrices[0].rows.value >= 150;
    };
    // The tries until the case first has 150 rows.
    int64_t tries = -1;
    ShrinkLimits limits;
    limits.progress = [&](int64_t n, const std::string& current) {
        if (tries < 0 && parseExpression(current).matrices[0].rows.value == 150) tries = n;
    };
    const auto r = shrink(input, oracleOf(tall), limits, withinRules);
    std::string column = "150 1\n";
    for (int i = 0; i < 150; ++i) column += "0\n";
    EXPECT_EQ(r.text, column);
    EXPECT_GE(tries, 1);
    EXPECT_LE(tries, 40);
}

// A matrix of `rows` x `cols` values of "1", but those that `at` gives.
std::string matrixOf(int rows, int cols, const std::function<const char*(int i, int j)>& at) {
    std::string text = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const char* v = at(i, j);
            text += (v != nullptr ? v : "1");
            text += j + 1 < cols ? " " : "\n";
        }
    }
    return text;
}

// A solution that mishandles a row of at least 20 values of 9 digits each
// (a row's text longer than its buffer, say).
bool hasARowOfLongValues(const std::string& t) {
    if (!valid(t)) return false;
    const ExpressionText e = parseExpression(t);
    const auto& m = e.matrices[0];
    const int cols = m.cols.value;
    if (cols < 20) return false;
    for (std::size_t row = 0; row < m.values.size() / static_cast<std::size_t>(cols); ++row) {
        bool all = true;
        for (int j = 0; j < cols && all; ++j)
            all = m.values[row * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)].value >= 100000000;
        if (all) return true;
    }
    return false;
}

std::size_t sevens(const std::string& t) {
    const ExpressionText e = parseExpression(t);
    std::size_t n = 0;
    for (const auto& m : e.matrices) {
        for (const auto& v : m.values) n += v.value == 7 ? 1 : 0;
    }
    return n;
}

// Rows, columns and the count that two factors share are dropped anywhere,
// not only from the end: a fault that a late row, a late value or a late
// index of a product shows shrinks to that alone.
TEST(Shrink, DropsRowsAndColumnsAnywhere) {
    std::string longRow = "1 20\n";
    for (int j = 0; j < 20; ++j) longRow += j < 19 ? "123456789 " : "123456789\n";
    const struct {
        const char* name;
        std::string input;
        Predicate fails;
        std::string expected;
    } cases[] = {
        // A late row of long values in a matrix of 12 KB, which bisection
        // cuts to its first 171 rows: the case is that row alone, as many of
        // its values as the fault needs.
        {"a late row", matrixOf(200, 30, [](int i, int) { return i == 170 ? "123456789" : nullptr; }),
         hasARowOfLongValues, longRow},
        {"a late value", matrixOf(40, 40, [](int i, int j) { return i == 33 && j == 37 ? "7" : nullptr; }),
         [](const std::string& t) { return valid(t) && sevens(t) >= 1; }, "1 1\n7\n"},
        {"a late index of a product",
         matrixOf(1, 40, [](int, int j) { return j == 35 ? "7" : nullptr; }) + "*\n" +
             matrixOf(40, 1, [](int i, int) { return i == 35 ? "7" : nullptr; }),
         [](const std::string& t) { return valid(t) && t.find('*') != std::string::npos && sevens(t) >= 2; },
         "1 1\n7\n*\n1 1\n7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.fails(c.input));
        const auto r = shrink(c.input, oracleOf(c.fails), ShrinkLimits{}, withinRules);
        EXPECT_EQ(r.text, c.expected);
    }
}

TEST(Shrink, SizesShrinkTogetherSoProductsStayConsistent) {
    // A program that fails on any product whose result has at least 3
    // columns: the shrunk chain must still fit, with 3 columns.
    std::string input = "4 5\n";
    for (int i = 0; i < 20; ++i) input += std::to_string(i % 9) + (i % 5 == 4 ? "\n" : " ");
    input += "*\n5 6\n";
    for (int i = 0; i < 30; ++i) input += std::to_string(i % 7) + (i % 6 == 5 ? "\n" : " ");
    input += "*\n6 3\n";
    for (int i = 0; i < 18; ++i) input += std::to_string(i % 5) + (i % 3 == 2 ? "\n" : " ");
    const Predicate wide = [](const std::string& t) {
        if (!valid(t)) return false;
        const ExpressionText e = parseExpression(t);
        return e.matrices.size() >= 2 && e.operators[0].op == '*' && e.matrices.back().cols.value >= 3;
    };
    ASSERT_TRUE(wide(input));
    const auto r = shrink(input, oracleOf(wide), ShrinkLimits{}, withinRules);
    const ExpressionText e = parseExpression(r.text);
    ASSERT_EQ(e.matrices.size(), 2u) << r.text;
    EXPECT_EQ(e.matrices[0].rows.value, 1);
    EXPECT_EQ(e.matrices[0].cols.value, 1);
    EXPECT_EQ(e.matrices[1].rows.value, 1);
    EXPECT_EQ(e.matrices[1].cols.value, 3);
    EXPECT_EQ(r.text, "1 1\n0\n*\n1 3\n0 0 0\n");
}

// What each pass did adds up to the whole shrink: every try, every answer
// from memory and every byte cut is one pass's.
TEST(Shrink, FiguresOfEachPassAddUpToTheShrink) {
    const Predicate deep = [](const std::string& t) { return valid(t) && termCount(t) >= 1000; };
    const Predicate wraps32 = wraps;
    const struct {
        std::string input;
        Predicate fails;
        bool bisected;
    } cases[] = {
        {sumOf(20000, "1 1\n7\n"), deep, true},
        {"1 1\n2147483000\n+\n1 1\n5\n+\n1 1\n1000\n-\n1 1\n3\n", wraps32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.size());
        const auto r = shrink(c.input, oracleOf(c.fails), ShrinkLimits{}, withinRules);
        int64_t tries = 0;
        int64_t remembered = 0;
        int64_t cut = 0;
        int64_t taken = 0;
        std::set<std::string> names;
        for (const PassFigures& p : r.passes) {
            SCOPED_TRACE(p.name);
            EXPECT_TRUE(names.insert(p.name).second);
            if (p.name.starts_with("bisection:")) {
                EXPECT_EQ(p.runs > 0, c.bisected);
            }
            EXPECT_LE(p.taken, p.tries + p.remembered);
            if (p.runs == 0) {
                EXPECT_EQ(p.tries + p.remembered + p.taken + p.bytesCut, 0);
            }
            tries += p.tries;
            remembered += p.remembered;
            cut += p.bytesCut;
            taken += p.taken;
        }
        EXPECT_EQ(tries, r.tries);
        EXPECT_EQ(remembered, r.remembered);
        EXPECT_EQ(cut, static_cast<int64_t>(c.input.size()) - static_cast<int64_t>(r.text.size()));
        EXPECT_GE(taken, 2);
    }
}

TEST(Shrink, StaysWithinTheHomeworkRulesWhenAsked) {
    // Without the rule a tab after a matrix shrinks to one after a header
    // of no rows.
    const Predicate tab = [](const std::string& t) {
        const auto r = readForFaults(t);
        return r.fault == Fault::AfterMatrix && t[r.at] == '\t';
    };
    const std::string input = "2 2\n1 2\n3 4\n\t\n";
    const auto free = shrink(input, oracleOf(tab), ShrinkLimits{});
    const auto ruled = shrink(input, oracleOf(tab), ShrinkLimits{}, withinRules);
    EXPECT_EQ(free.text, "0 0\t");
    EXPECT_EQ(ruled.text, "1 1\n0\t");
}

TEST(Shrink, StopsWhenTheTriesRunOut) {
    ShrinkLimits limits;
    limits.tries = 10;
    const auto r = shrink(sumOf(5000, "1 1\n7\n"),
                          oracleOf([](const std::string& t) { return valid(t) && termCount(t) >= 1000; }), limits);
    EXPECT_FALSE(r.complete);
    EXPECT_LE(r.tries, 10 + static_cast<int64_t>(genref::checker::kShrinkBatch));
}

// Asked to stop (as Ctrl-C does), shrinking ends before the next batch with
// the input shrunk so far, the one that progress was last told of.
TEST(Shrink, StopsWhenAskedWithTheInputSoFar) {
    const std::string input = sumOf(5000, "1 1\n7\n");
    int batches = 0;
    int64_t toldTries = 0;
    std::string told;
    ShrinkLimits limits;
    limits.stopped = [&] { return batches >= 2; };
    limits.progress = [&](int64_t tries, const std::string& current) {
        ++batches;
        toldTries = tries;
        told = current;
    };
    const auto r = shrink(input, oracleOf([](const std::string& t) { return !t.empty(); }), limits);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(r.tries, toldTries);
    EXPECT_EQ(r.text, told);
    EXPECT_LT(r.text.size(), input.size());
    EXPECT_FALSE(r.text.empty());
}

// Inputs that tie on the order's first measures, so that every measure of
// it is asked: one matrix of one header and two values, with each gap and
// each value one of a few.
std::vector<std::string> inputsForTheOrder() {
    std::vector<std::string> out = {"", "x", "1 1\n0\n", "1 1\n0\n+\n1 1\n0\n"};
    const char* gaps[] = {" ", "\n", "\t", "  "};
    const char* values[] = {"0", "1", "7", "10", "+1"};
    for (const char* g1 : gaps) {
        for (const char* g2 : gaps) {
            for (const char* v : values) {
                for (const char* w : values) out.push_back(std::string("1") + g1 + "2" + g2 + v + " " + w + "\n");
            }
        }
    }
    return out;
}

// The shrinker takes a candidate only when it comes before the input in its
// order, so that shrinking cannot go round in circles: the order must be
// strict (no input before itself; of two inputs, exactly one before the
// other) and transitive.
TEST(ShrinkOrder, IsStrictTotalAndTransitive) {
    const std::vector<std::string> in = inputsForTheOrder();
    const std::size_t n = in.size();
    std::vector<std::vector<bool>> before(n, std::vector<bool>(n));
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) before[a][b] = simplerThan(in[a], in[b]);
    }
    for (std::size_t a = 0; a < n; ++a) {
        EXPECT_FALSE(before[a][a]) << in[a];
        for (std::size_t b = a + 1; b < n; ++b) {
            EXPECT_NE(before[a][b], before[b][a]) << "[" << in[a] << "] [" << in[b] << "]";
        }
    }
    std::size_t broken = 0;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            if (!before[a][b]) continue;
            for (std::size_t c = 0; c < n; ++c) broken += before[b][c] && !before[a][c] ? 1U : 0U;
        }
    }
    EXPECT_EQ(broken, 0u);
}

// A difference that nothing of the input explains: fails on about one
// candidate in three, by a digest of its text, and on the input itself.
bool arbitrary(const std::string& t) {
    uint64_t h = 14695981039346656037U;
    for (const char c : t) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211U;
    return h % 3 == 0;
}

std::string withoutWhiteSpace(std::string t) {
    std::erase_if(t, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
    return t;
}

// Every input the shrinker takes comes before the one it had, whatever the
// difference; only the last may be the one before laid out plainly, a few
// bytes longer perhaps.
TEST(ShrinkOrder, EveryInputTakenIsSimpler) {
    std::vector<std::pair<std::string, Predicate>> cases;
    for (const Case& c : featureCases()) cases.emplace_back(c.input, c.fails);
    for (const char* input : {"2 2\n1 2\n3 4\n+\n2 2\n5 6\n7 8\n*\n2 1\n9\n-1\n", "3 1\n1\n2\n3\n\t- 1 3 4 5 6 x",
                              "1 1 1 1 1 1 1 1 1 1 1 1"}) {
        std::string text = input;
        while (!arbitrary(text)) text += ' ';
        cases.emplace_back(text, arbitrary);
    }
    for (const auto& [input, fails] : cases) {
        SCOPED_TRACE(input);
        std::vector<std::string> taken = {input};
        ShrinkLimits limits;
        limits.progress = [&](int64_t, const std::string& current) {
            if (current == taken.back()) return;
            EXPECT_TRUE(simplerThan(current, taken.back())) << "[" << current << "] after [" << taken.back() << "]";
            taken.push_back(current);
        };
        const auto r = shrink(input, oracleOf(fails), limits);
        EXPECT_TRUE(fails(r.text));
        if (fails == arbitrary) {
            EXPECT_GE(taken.size(), 3u);
        }
        if (r.text != taken.back() && !simplerThan(r.text, taken.back())) {
            EXPECT_EQ(withoutWhiteSpace(r.text), withoutWhiteSpace(taken.back())) << r.text;
        }
    }
}

// What the shrinker remembers of a try: a failure is taken from memory only
// for a text kept whole, never for one known by its digest alone, which
// another text may share.
TEST(TriedCandidates, TakesAFailureFromMemoryOnlyForTheSameText) {
    using genref::checker::shrinking::TriedCandidates;
    TriedCandidates tried;
    const std::string shortText = "1 1\n5\n";
    const std::string longText(TriedCandidates::kWholeText + 1, '7');
    std::string otherLong = longText;
    otherLong.back() = '8';
    const TriedCandidates::Key shortKey = TriedCandidates::keyOf(shortText);
    const TriedCandidates::Key longKey = TriedCandidates::keyOf(longText);
    EXPECT_EQ(tried.find(shortKey, shortText), Answer::Untried);
    tried.add(shortKey, shortText, Answer::Fails);
    tried.add(longKey, longText, Answer::Fails);
    EXPECT_EQ(tried.find(shortKey, shortText), Answer::Fails);
    // Another text with the same key, as by a collision of digests.
    EXPECT_EQ(tried.find(shortKey, "1 1\n6\n"), Answer::Untried);
    EXPECT_EQ(tried.find(longKey, longText), Answer::Untried);
    EXPECT_EQ(tried.find(longKey, otherLong), Answer::Untried);
    // A pass is remembered by digest too; tried again, an answer replaces
    // the one before.
    tried.add(longKey, longText, Answer::Passes);
    EXPECT_EQ(tried.find(longKey, longText), Answer::Passes);
    tried.add(shortKey, shortText, Answer::Passes);
    EXPECT_EQ(tried.find(shortKey, shortText), Answer::Passes);
    EXPECT_EQ(tried.find(TriedCandidates::keyOf(otherLong), otherLong), Answer::Untried);
}

// The digest tells apart texts that differ in one byte anywhere, or in
// length alone, across the 16-byte blocks and the tail.
TEST(TriedCandidates, DigestsDifferForEveryOneByteChange) {
    using genref::checker::shrinking::digestOf;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    std::size_t texts = 0;
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string base(length, '0');
        for (std::size_t at = 0; at <= length; ++at) {
            std::string t = base;
            if (at < length) t[at] = '1';
            const auto d = digestOf(t);
            seen.insert({d.low, d.high});
            ++texts;
        }
    }
    EXPECT_EQ(seen.size(), texts);
}

TEST(Expression, RendersBackByteForByte) {
    const char* inputs[] = {
        "",
        " \n",
        "2 3\n1 2 3\n4 5 6\n*\n3 1\n1\n0\n-1\n",
        "1 1 5-1 1 3",
        "  +01 \v1\f+5\t\r\n+\n1 1 7 \n\n",
        "1 1 5\t+\r\n1 1 5\r\n",
        "1 2 3",
        "1 1 5 +",
        "1 1 5 + + 1 1 5",
        "-2 -3 1 2 3 4 5 6 * -3 -1 1 2 3",
        "-1 4 1 2 3 4",
        "1 1 99999999999",
        "x",
    };
    // Both the parse into text and the numbers' ends that the passes on
    // sizes copy values by.
    using genref::checker::shrinking::numberedOf;
    using genref::checker::shrinking::renderNumbered;
    for (const char* in : inputs) {
        EXPECT_EQ(render(parseExpression(in)), in) << in;
        EXPECT_EQ(renderNumbered(numberedOf(in), [](std::size_t, std::string&) { return false; }), in) << in;
    }
    const ExpressionText e = parseExpression("1 1 5\t+\r\n1 1 6 x");
    ASSERT_EQ(e.matrices.size(), 2u);
    EXPECT_EQ(e.operators[0].gap, "\t");
    EXPECT_EQ(e.rest, " x");
}

}  // namespace
