// The generator fed a scripted sequence of draws: the text and the number of
// draws are checked byte for byte, without the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "captured_text.h"
#include "generator/generator.h"

namespace {

struct Script {
    std::vector<int> draws;
    std::size_t next = 0;
    bool overrun = false;
    static int draw(void* self) {
        Script& s = *static_cast<Script*>(self);
        if (s.next == s.draws.size()) {
            s.overrun = true;
            return 0;
        }
        return s.draws[s.next++];
    }
};

// Runs `body` against the script and returns what it wrote; fails the test
// unless every scripted draw was used and no other.
template <typename Body>
std::string runScripted(std::vector<int> draws, Body body) {
    Script script{std::move(draws)};
    const std::string text = testutil::capturedText(genref::GeneratorContext{Script::draw, &script, nullptr}, body);
    EXPECT_FALSE(script.overrun) << "more draws than scripted";
    EXPECT_EQ(script.next, script.draws.size()) << "fewer draws than scripted";
    return text;
}

std::string printed(std::vector<int> draws, int rows, int cols) {
    return runScripted(std::move(draws),
                       [&](const genref::GeneratorContext& ctx) { genref::print_matrix(ctx, rows, cols); });
}

TEST(PrintMatrix, LayoutAndDraws) {
    EXPECT_EQ(printed({}, 0, 4), "0 4\n");
    EXPECT_EQ(printed({}, -2, 4), "-2 4\n");
    EXPECT_EQ(printed({}, 3, 0), "3 0\n\n\n\n");
    EXPECT_EQ(printed({}, 3, -1), "3 -1\n\n\n\n");
    EXPECT_EQ(printed({}, -1, -1), "-1 -1\n");
    EXPECT_EQ(printed({50, 51, 99, 0}, 4, 1), "4 1\n0\n1\n49\n-50\n");
    EXPECT_EQ(printed({0, 99, 100, 149, 1000000049, 2147483647}, 2, 3), "2 3\n-50 49 -50\n-1 -1 -3\n");
}

TEST(Mandatory, SumKeepsTheFirstShape) {
    // rows 1+1, cols 2+1, '+', no replacement (3 % 5), then 6 + 6 values.
    const std::string text = runScripted({1, 2, 1, 3, 50, 51, 52, 53, 54, 55, 60, 61, 62, 63, 64, 65},
                                         [](const auto& ctx) { genref::generate_mandatory(ctx); });
    EXPECT_EQ(text, "2 3\n0 1 2\n3 4 5\n+\n2 3\n10 11 12\n13 14 15\n");
}

TEST(Mandatory, ProductDrawsTheSecondWidth) {
    // rows 1, cols 2, '*' (code 3 % 3 = 0), B's width 13 % 10 + 1 = 4, no replacement.
    const std::string text = runScripted({10, 21, 3, 13, 4, 50, 51, 0, 1, 2, 3, 4, 5, 6, 7},
                                         [](const auto& ctx) { genref::generate_mandatory(ctx); });
    EXPECT_EQ(text, "1 2\n0 1\n*\n2 4\n-50 -49 -48 -47\n-46 -45 -44 -43\n");
}

TEST(Mandatory, ReplacementDiscardsTheChosenShape) {
    // '-' (code 2): B would repeat A; replacement (5 % 5 == 0) draws 4 x 1.
    const std::string text =
        runScripted({0, 0, 2, 5, 3, 10, 57, 60, 61, 62, 63}, [](const auto& ctx) { genref::generate_mandatory(ctx); });
    EXPECT_EQ(text, "1 1\n7\n-\n4 1\n10\n11\n12\n13\n");
}

TEST(Optional, OperandsFollowTheFirstMatrix) {
    // Two operations (0 % 5 + 2), F is 2 x 1.
    // Then '*' with a square of F's width 1, no replacement;
    // then '+' replaced (20 % 20 == 0) by 1 x 3.
    const std::string text = runScripted({0, 1, 0, 50, 51, /* op */ 0, 1, 77, /* op */ 1, 20, 0, 2, 1, 2, 3},
                                         [](const auto& ctx) { genref::generate_optional(ctx); });
    EXPECT_EQ(text, "2 1\n0\n1\n*\n1 1\n27\n+\n1 3\n-49 -48 -47\n");
}

TEST(Optional, SixOperationsOfEveryKind) {
    // 4 % 5 + 2 = 6 operations on a 1 x 2 F; no replacement anywhere.
    std::vector<int> draws = {4, 0, 1, 50, 50};
    std::string expected = "1 2\n0 0\n";
    const char ops[] = {'-', '*', '+', '*', '-', '+'};
    for (char op : ops) {
        draws.push_back(op == '*' ? 0 : op == '+' ? 1 : 2);
        draws.push_back(1);
        if (op == '*') {
            draws.insert(draws.end(), {51, 52, 53, 54});
            expected += "*\n2 2\n1 2\n3 4\n";
        } else {
            draws.insert(draws.end(), {49, 48});
            expected += std::string(1, op) + "\n1 2\n-1 -2\n";
        }
    }
    EXPECT_EQ(runScripted(draws, [](const auto& ctx) { genref::generate_optional(ctx); }), expected);
}

TEST(Seed, SameSeedSameInstance) {
    auto instance = [](unsigned seed) {
        std::srand(seed);
        return testutil::capturedText(genref::defaultGeneratorContext(),
                                      [](const auto& ctx) { genref::generate_optional(ctx); });
    };
    EXPECT_EQ(instance(123456789), instance(123456789));
    EXPECT_EQ(instance(0), instance(0));
}

}  // namespace
