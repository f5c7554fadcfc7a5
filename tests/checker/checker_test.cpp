// The checker seen from outside, against C solutions of the homework: a
// correct one passes a default run, and a default run catches every faulty
// one, saves a small case that shows the same kind of difference, and tells
// what it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checker_fixtures.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
    for (const CheckerFixture& f : kCheckerFixtures) {
        if (name == f.name) return f.path;
    }
    ADD_FAILURE() << "no fixture " << name;
    return "";
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder of its own for each run, removed afterwards.
struct Scratch {
    fs::path dir;
    Scratch() {
        char name[] = "/tmp/checker-test-XXXXXX";
        dir = mkdtemp(name);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

testutil::RunResult check(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "qelmora5-hw05-check");
    return testutil::runProgram(GENREF_CHECKER, args, input);
}

// Whitespace-separated tokens of a text.
std::size_t tokenCount(const std::string& text) {
    std::size_t n = 0;
    bool inToken = false;
    for (const char c : text) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!space && !inToken) ++n;
        inToken = !space;
    }
    return n;
}

struct Fault {
    const char* name;
    const char* said;       // what the report says of the difference
    std::size_t maxBytes;   // of the shrunk case
    std::size_t maxTokens;  // of the shrunk case
};

class DefaultRun : public testing::TestWithParam<Fault> {};

TEST_P(DefaultRun, CatchesTheFaultWithASmallCase) {
    const Fault& f = GetParam();
    Scratch scratch;
    const fs::path saved = scratch.dir / "case";
    // The instances and the limits of a default run; a fixed seed, and less
    // time for shrinking the two faults whose every try is slow.
    const bool slowTries = std::string(f.name) == "slow" || std::string(f.name) == "recursive_sum";
    std::vector<std::string> args = {"-S", "7", "-d", saved.string()};
    if (slowTries) args.insert(args.end(), {"-T", "20"});
    args.push_back(fixture(f.name));
    const testutil::RunResult r = check(args);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(f.said), std::string::npos) << r.out;
    const std::string instance = readFile(saved / "instance.txt");
    EXPECT_LE(instance.size(), f.maxBytes) << instance.substr(0, 400);
    EXPECT_LE(tokenCount(instance), f.maxTokens) << instance.substr(0, 400);
    for (const char* file : {"original.txt", "expected.out", "expected.err", "expected.status", "actual.out",
                             "actual.err", "actual.status", "report.txt"}) {
        EXPECT_TRUE(fs::exists(saved / file)) << file;
    }
    EXPECT_NE(r.out.find("reproduce: " + fixture(f.name) + " < " + (saved / "instance.txt").string()),
              std::string::npos)
        << r.out;
    // The shrunk case still differs in the same way.
    const testutil::RunResult again =
        check({"-i", saved.string(), "-T", "0", "-d", (scratch.dir / "again").string(), fixture(f.name)});
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_NE(again.out.find(f.said), std::string::npos) << again.out;
}

// Sizes allow what the fault needs: a fixed array of 100 needs a matrix of
// 101 rows, a 64 KiB buffer an input past 64 KiB, a stack overflow and a
// quadratic time many terms.
const Fault kFaults[] = {
    {"error_on_stdout", "unexpected standard output (status 100)", 8, 2},
    {"status_one", "exit status 1 instead of 100", 8, 2},
    {"no_newline_in_message", "wrong message on standard error (status 100)", 8, 2},
    {"trailing_blank", "wrong result on standard output", 8, 3},
    {"grouping", "wrong result on standard output", 32, 12},
    {"no_precedence", "wrong result on standard output", 32, 12},
    {"tab_before_operator", "exit status 0 instead of 100", 16, 6},
    {"no_wrap", "wrong result on standard output", 64, 16},
    {"fixed_arrays", "exit status 100 instead of 0", 230, 104},
    {"input_buffer", "", 70000, 70000},
    {"rows_only_check", "exit status 0 instead of 100", 24, 10},
    {"partial_output", "unexpected standard output (status 100)", 24, 10},
    {"min_int", "wrong result on standard output", 20, 4},
    {"leading_plus", "", 16, 6},
    {"surplus_ignored", "exit status 0 instead of 100", 16, 6},
    {"no_final_check", "exit status 0 instead of 100", 16, 6},
    {"recursive_sum", "killed by SIGSEGV", 4u << 20, 1u << 20},
    {"slow", "over the time limit", 4u << 20, 1u << 20},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, DefaultRun, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

TEST(Checker, ACorrectSolutionPassesADefaultRun) {
    Scratch scratch;
    const testutil::RunResult r = check({"-S", "11", "-d", (scratch.dir / "none").string(), fixture("correct")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" agree ("), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(scratch.dir / "none"));
}

}  // namespace
