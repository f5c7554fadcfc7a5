// Many generated instances, each solved by the solver in-process and by the
// plain model: the results agree, the status is 0 or 100, and every count and
// value lies in the generator's range.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "captured_text.h"
#include "generator/generator.h"
#include "model.h"
#include "solver/solver.h"

namespace {

// Seeds the process-wide C generator and captures the text that one generator function writes. The
// test passes that text to checkLayout, then to solve and to the model, whose results must be
// equal. Seeding right before each capture makes an instance depend on its seed alone.
std::string generate(unsigned seed, bool optional) {
    std::srand(seed);
    return testutil::capturedText(genref::defaultGeneratorContext(), [optional](const auto& ctx) {
        if (optional) {
            genref::generate_optional(ctx);
        } else {
            genref::generate_mandatory(ctx);
        }
    });
}

// Takes the length explicitly, so the data needs no terminator and zero bytes are kept.
int append(void* text, const char* data, std::size_t size) {
    static_cast<std::string*>(text)->append(data, size);
    return 0;
}

model::Result solve(const std::string& input) {
    model::Result r;
    // The source refers to the bytes of `input` without owning them, so `input` must outlive the
    // reader.
    genref::Reader::MemorySource source{input.data(), input.size()};
    genref::Reader in(genref::Reader::fillFromMemory, &source);
    genref::Writer out(append, &r.out);
    genref::Writer err(append, &r.err);
    r.status = genref::solveWith(&in, &out, &err);
    return r;
}

// Checks the layout: matrices with counts in [1, maxCount] and values in
// [-50, 49], one operator line between each two. Returns the operator count.
int checkLayout(const std::string& text, int maxCount) {
    std::istringstream lines(text);
    std::string line;
    int operators = 0;
    int matrices = 0;
    while (std::getline(lines, line)) {
        // The first matrix has no operator before it; each later pass reads an operator line, then
        // a header.
        if (matrices > 0) {
            EXPECT_TRUE(line == "+" || line == "-" || line == "*") << line;
            ++operators;
            // A text ending after an operator leaves both counts equal, so the final comparison
            // fails.
            if (!std::getline(lines, line)) break;
        }
        int rows = 0, cols = 0;
        char extra = 0;
        // The %c catches anything after the second count: "2 3" converts 2 items, "2 3 " converts
        // 3.
        EXPECT_EQ(std::sscanf(line.c_str(), "%d %d%c", &rows, &cols, &extra), 2) << line;
        EXPECT_GE(rows, 1);
        EXPECT_LE(rows, maxCount);
        EXPECT_GE(cols, 1);
        EXPECT_LE(cols, maxCount);
        ++matrices;
        for (int i = 0; i < rows; ++i) {
            EXPECT_TRUE(std::getline(lines, line));
            std::istringstream values(line);
            int count = 0;
            // Counts only successful reads, so a token that is no number stops the loop.
            for (int v; values >> v; ++count) {
                EXPECT_GE(v, -50);
                EXPECT_LE(v, 49);
            }
            EXPECT_EQ(count, cols);
            // Reading with >> skips blanks, so doubled and trailing ones need their own checks.
            EXPECT_EQ(line.find("  "), std::string::npos);
            EXPECT_NE(line.back(), ' ');
        }
    }
    EXPECT_EQ(matrices, operators + 1);
    EXPECT_EQ(text.back(), '\n');
    return operators;
}

TEST(GeneratedInstances, SolveLikeTheModelAndStayInRange) {
    for (int optional = 0; optional < 2; ++optional) {
        // Counted afresh for each generator, so neither can meet the closing expectations for the
        // other.
        int statusCount[2] = {0, 0};
        int seenMinusFifty = 0;
        int seenFortyNine = 0;
        for (unsigned seed = 0; seed < 3000; ++seed) {
            // The unsigned product wraps and spreads neighbouring seeds: 0 stays 0, 1 becomes
            // 2654435761.
            const std::string instance = generate(seed * 2654435761u, optional != 0);
            // Shows the loop's seed; srand received the multiplied one.
            SCOPED_TRACE(std::string(optional ? "optional" : "mandatory") + " seed " + std::to_string(seed));
            const int operators = checkLayout(instance, optional ? 6 : 10);
            if (optional) {
                EXPECT_GE(operators, 2);
                EXPECT_LE(operators, 6);
            } else {
                EXPECT_EQ(operators, 1);
            }
            // Adds 0 or 1 per instance, however often the value occurs in it.
            seenMinusFifty += instance.find("-50") != std::string::npos;
            seenFortyNine += instance.find("49") != std::string::npos;
            const model::Result got = solve(instance);
            ASSERT_TRUE(got.status == 0 || got.status == 100) << got.status;
            ++statusCount[got.status == 0 ? 0 : 1];
            ASSERT_EQ(got, model::evaluate(instance, uint64_t{1} << 30)) << instance;
        }
        // Most instances fit; the replacements make some of them not fit.
        EXPECT_GT(statusCount[0], statusCount[1]);
        // Without a single misfit, the comparison with the model would have covered successful
        // runs only.
        EXPECT_GT(statusCount[1], 0);
        EXPECT_GT(seenMinusFifty, 0);
        EXPECT_GT(seenFortyNine, 0);
    }
}

}  // namespace
