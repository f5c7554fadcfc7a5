// Hostile input: endless streams, random bytes, huge claims, long runs of
// white space, closed outputs. Each must end with the exact status and
// message; ctest's timeout bounds the time, an address-space limit the memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "model.h"
#include "run_program.h"
#include "runner/runner.h"

namespace {

using testutil::programPath;
using testutil::RunLimits;
using testutil::runProgram;
using testutil::StdoutMode;

const std::string kBad = "Error: Chybny vstup!\n";

// An address-space limit far below what the claims would need, where one
// can be set.
RunLimits memoryCap(uint64_t bytes) {
    RunLimits limits;
    if (testutil::addressSpaceLimitUsable()) limits.addressSpaceBytes = bytes;
    return limits;
}

TEST(Hostile, EndlessStreamsWithAnEarlyFault) {
    struct Row {
        const char* name;
        std::string pattern;
    };
    const Row rows[] = {
        {"yes", "y\n"},
        {"NUL bytes", std::string(4096, '\0')},
        {"surplus values after a matrix", "1 1 5 6 "},
        {"one endless number", "9999999999"},
        {"two operators in a row", "1 1 5 + + "},
        {"a product that does not fit, then more", "2 2 1 2 3 4 * 3 3 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunLimits limits = memoryCap(uint64_t{256} << 20);
        limits.endlessInput = true;
        const testutil::RunResult r =
            runProgram(programPath(), {"qelmora5-hw05-genref"}, row.pattern, StdoutMode::Pipe, limits);
        EXPECT_EQ(r.status, 100);
        EXPECT_EQ(r.err, kBad);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Hostile, ClaimsCostNoMemory) {
    struct Row {
        const char* name;
        std::string input;
    };
    const Row rows[] = {
        {"2e9 x 2e9, then the end", "2000000000 2000000000"},
        {"2e9 x 2e9, a few values", "2000000000 2000000000 1 2 3 4 5"},
        {"20000 x 20000, then the end", "20000 20000"},
        {"both negative and huge", "-2147483648 -2147483647 7"},
        {"a huge second factor", "1 1 5 * 1 2000000000 1 2 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const testutil::RunResult r = runProgram(programPath(), {"qelmora5-hw05-genref"}, row.input, StdoutMode::Pipe,
                                                 memoryCap(uint64_t{64} << 20));
        EXPECT_EQ(r.status, 100);
        EXPECT_EQ(r.err, kBad);
    }
    // One negative and one positive count: the report comes before any value is read.
    const testutil::RunResult mixed = runProgram(programPath(), {"qelmora5-hw05-genref"}, "5 -2000000000 1 2 x",
                                                 StdoutMode::Pipe, memoryCap(uint64_t{64} << 20));
    EXPECT_EQ(mixed.status, 255);
    EXPECT_EQ(mixed.err, "ERROR: malloc fail: matLoad() line 168 in qelmora5-hw05-genref\n");
}

TEST(Hostile, SumMemoryDoesNotGrowWithTerms) {
    // 300 terms of 200 x 200: 48 MiB if every term were kept, under a 32 MiB cap.
    std::string input;
    std::string matrix = "200 200\n";
    for (int i = 0; i < 200 * 200; ++i) matrix += (i % 200 == 199) ? "1\n" : "1 ";
    for (int t = 0; t < 300; ++t) input += (t ? "+\n" : "") + matrix;
    const testutil::RunResult r =
        runProgram(programPath(), {"qelmora5-hw05-genref"}, input, StdoutMode::Pipe, memoryCap(uint64_t{32} << 20));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 16), "200 200\n300 300 ");
    EXPECT_EQ(r.out.size(), 8 + 200 * 200 * 4);
}

// One run of the program with its peak resident memory, through the
// checker's runner (which measures it); the output is not kept.
struct MeasuredRun {
    int status = -1;
    std::string err;
    uint64_t peakBytes = 0;
};

MeasuredRun runMeasuringMemory(const std::string& input) {
    genref::runner::Limits limits;
    limits.seconds = 0;  // the test's own timeout bounds it
    limits.outputCap = UINT64_MAX;
    const genref::runner::Outcome o = genref::runner::run({programPath()}, input, limits);
    MeasuredRun run;
    run.status = o.ending == genref::runner::Ending::Exited ? o.status : -1;
    run.err = o.err;
    run.peakBytes = o.peakMemoryBytes;
    return run;
}

// Without an address-space limit a term's array is reserved for what its
// header claims; the memory must still come only as values arrive.
TEST(Hostile, ReservedClaimsCostNoMemory) {
    if (std::getenv("GENREF_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator's memory is not the program's";
    struct Row {
        const char* name;
        std::string input;
    };
    std::string someValues = "20000 20000";
    for (int i = 0; i < 1000; ++i) someValues += " 7";
    const Row rows[] = {
        {"20000 x 20000, then the end", "20000 20000"},
        {"20000 x 20000, a thousand values", someValues},
        {"a sum, then a large claim", "1 1 5 + 1 1 6 - 30000 30000 1 2 3"},
        {"a product, then a large claim", "2 2 1 2 3 4 * 2 20000000 1 2 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MeasuredRun r = runMeasuringMemory(row.input);
        EXPECT_EQ(r.status, 100);
        EXPECT_EQ(r.err, kBad);
        EXPECT_LT(r.peakBytes, uint64_t{32} << 20);
    }
}

// Once two terms' sizes differ the input is bad, but later products are
// still allocated, because a failing allocation would still decide. Their
// elements are never needed: the pages must not be touched.
TEST(Hostile, ProductsAfterAMisfitCostNoMemory) {
    if (std::getenv("GENREF_TEST_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator's memory is not the program's";
    // A column of n ones times a row of n ones: an n x n product of 256 MiB.
    constexpr int n = 8192;
    constexpr uint64_t productBytes = uint64_t{n} * n * 4;
    std::string column = std::to_string(n) + " 1\n";
    std::string row = "1 " + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        column += "1\n";
        row += "1 ";
    }
    const std::string product = column + "*\n" + row + "\n";
    const std::string misfit = "1 1 1\n+\n2 2 1 2 3 4\n+\n";

    // Before the misfit the product is computed: that is what the measure sees.
    const MeasuredRun before = runMeasuringMemory(product + "+\n1 1 1\n");
    EXPECT_EQ(before.status, 100);
    EXPECT_EQ(before.err, kBad);
    EXPECT_GE(before.peakBytes, productBytes);

    const MeasuredRun after = runMeasuringMemory(misfit + product);
    EXPECT_EQ(after.status, 100);
    EXPECT_EQ(after.err, kBad);
    EXPECT_LT(after.peakBytes, productBytes / 2);

    // Below the product's size the allocation still fails, and that decides.
    if (testutil::addressSpaceLimitUsable()) {
        const testutil::RunResult capped = runProgram(programPath(), {"qelmora5-hw05-genref"}, misfit + product,
                                                      StdoutMode::Pipe, memoryCap(productBytes / 4));
        EXPECT_EQ(capped.status, 255);
        EXPECT_EQ(capped.err, "ERROR: malloc fail: matInit() line 149 in qelmora5-hw05-genref\n");
    }
}

TEST(Hostile, LongRunsOfWhiteSpace) {
    const std::string blanks(32 << 20, ' ');
    const std::string lines(32 << 20, '\n');
    std::string mixed;
    for (int i = 0; i < (8 << 20); ++i) mixed += " \t\r\n"[i % 4];
    struct Row {
        const char* name;
        std::string input;
        int status;
        std::string out;
    };
    const Row rows[] = {
        {"before the first matrix", blanks + "1 1 5", 0, "1 1\n5\n"},
        {"after the last matrix", "1 1 5" + blanks + lines, 0, "1 1\n5\n"},
        {"between an operator and a matrix", "1 1 5 +" + mixed + "1 1 2", 0, "1 1\n7\n"},
        {"inside a matrix", "2" + mixed + "1" + mixed + "3" + mixed + "4", 0, "2 1\n3\n4\n"},
        {"only white space", lines + blanks, 100, ""},
        {"a tab at the end of a long tail", "1 1 5" + lines + "\t", 100, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const testutil::RunResult r = runProgram(programPath(), {"qelmora5-hw05-genref"}, row.input);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, row.out);
    }
}

// Random bytes and random token soups, checked against the plain model.
TEST(Hostile, RandomInputMatchesTheModel) {
    std::mt19937 random(2026);
    const char* tokens[] = {" ",           "\n",         "+",  "-",  "*", "0",  "1",     "2",   "-1",  "3",   "7",
                            "-2147483648", "2147483647", "\t", "\r", "x", "00", "65536", "2 2", "1 1", "2 0", "0 2"};
    for (int round = 0; round < 60; ++round) {
        std::string input;
        if (round % 3 == 0) {
            const std::size_t size = 1 + random() % 100000;
            for (std::size_t i = 0; i < size; ++i) input.push_back(static_cast<char>(random()));
        } else {
            const int count = 1 + static_cast<int>(random() % 400);
            for (int i = 0; i < count; ++i) input += tokens[random() % (sizeof tokens / sizeof tokens[0])];
        }
        const model::Result expected = model::evaluate(input, uint64_t{1} << 30);
        const testutil::RunResult r = runProgram(programPath(), {"qelmora5-hw05-genref"}, input);
        SCOPED_TRACE("round " + std::to_string(round) + ": \"" + input.substr(0, 120) + "\"");
        EXPECT_EQ(r.status, expected.status);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, expected.err);
    }
}

}  // namespace
