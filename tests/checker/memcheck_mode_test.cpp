// The checker's -M seen from outside: each memory fault of the fixtures,
// whose output is right, caught under memcheck with a small case, its kind
// and the line of the source that faults; a correct solution passes; and a
// solution whose output is wrong is reported as without -M.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checker/judge/memcheck.h"
#include "checker_fixtures.h"
#include "memory_fixtures.h"
#include "memory_marks.h"
#include "run_program.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string memoryFixture(const std::string& fault) {
    for (const MemoryFixture& f : kMemoryFixtures) {
        if (f.fault == fault && f.debugInfo) return f.path;
    }
    ADD_FAILURE() << "no fixture " << fault;
    return "";
}

// A few instances, a time limit no machine reaches, and no limit of
// shrinking but its count of tries.
testutil::RunResult check(const std::vector<std::string>& options, const std::string& program,
                          const fs::path& saveDir) {
    std::vector<std::string> args = {"qelmora5-hw05-check",
                                     "-S",
                                     "1",
                                     "-f",
                                     "mandatory",
                                     "-n",
                                     "10",
                                     "-j",
                                     "4",
                                     "-t",
                                     "1000000",
                                     "-T",
                                     "100000",
                                     "-d",
                                     saveDir.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(program);
    return testutil::runProgram(GENREF_CHECKER, args, "");
}

class MemcheckMode : public ::testing::Test {
protected:
    void SetUp() override {
        if (genref::checker::findValgrind().path.empty()) GTEST_SKIP() << genref::checker::findValgrind().message;
    }
    // Where a run saves: a folder it makes itself, in the scratch folder.
    fs::path saved() const { return scratch_.path() / "saved"; }
    testutil::TempFolder scratch_;
};

struct FaultCase {
    const char* fault;
    const char* kind;  // as the report names it
};

const FaultCase* kindOf(const std::string& fault);

// Every memory fault that solution.c lists, each with the kind below.
class MemcheckModeFaults : public MemcheckMode, public ::testing::WithParamInterface<std::string> {};

// With -k the sample runs whatever the plain runs gave (a double free or a
// write past the end may also crash): each kind has a folder of its own.
TEST_P(MemcheckModeFaults, CaughtWithASmallCaseAtItsLine) {
    const FaultCase* expected = kindOf(GetParam());
    ASSERT_NE(expected, nullptr) << "no row in kFaults for the memory fault " << GetParam();
    const FaultCase& c = *expected;
    const testutil::RunResult r = check({"-M", "-k"}, memoryFixture(c.fault), saved());
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    // The heading: where it was found, then the kind.
    const std::size_t heading = r.out.find(": " + std::string(c.kind) + "\n", r.out.find("Under memcheck, found on "));
    ASSERT_NE(heading, std::string::npos) << r.out;
    const std::string section = r.out.substr(heading);
    EXPECT_NE(section.find("(solution.c:" + std::to_string(markedLine(c.fault)) + ")"), std::string::npos) << section;
    std::string folderName = "memcheck-" + std::string(c.kind);
    for (char& ch : folderName) ch = ch == ' ' ? '-' : ch;
    fs::path folder;
    for (const fs::directory_entry& e : fs::directory_iterator(saved())) {
        const std::string name = e.path().filename().string();
        if (name.size() > folderName.size() && name.substr(3) == folderName) folder = e.path();
    }
    ASSERT_FALSE(folder.empty()) << r.out;
    const std::string instance = readFile(folder / "instance.txt");
    EXPECT_FALSE(instance.empty());
    EXPECT_LE(instance.size(), 64U) << instance;
    EXPECT_NE(readFile(folder / "memcheck.xml").find("</valgrindoutput>"), std::string::npos);
    EXPECT_NE(readFile(folder / "memcheck.txt").find("solution.c:" + std::to_string(markedLine(c.fault))),
              std::string::npos);
}

const FaultCase kFaults[] = {
    {"leak", "definitely lost"},         {"read_past_end", "invalid read"},
    {"write_past_end", "invalid write"}, {"uninitialised", "use of an uninitialised value"},
    {"double_free", "invalid free"},
};
const FaultCase* kindOf(const std::string& fault) {
    for (const FaultCase& c : kFaults) {
        if (fault == c.fault) return &c;
    }
    return nullptr;
}

std::vector<std::string> memoryFaults() {
    std::vector<std::string> faults;
    for (const MemoryFixture& f : kMemoryFixtures) {
        if (f.debugInfo && std::string(f.fault) != "correct") faults.emplace_back(f.fault);
    }
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MemcheckModeFaults, ::testing::ValuesIn(memoryFaults()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST_F(MemcheckMode, CorrectSolutionPasses) {
    const testutil::RunResult r = check({"-M"}, memoryFixture("correct"), saved());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("memcheck: 10 runs of a sample of 10"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Under memcheck"), std::string::npos) << r.out;
}

// Without -k, a crash is the difference shown, with what memcheck finds in
// its shrunk case under it.
TEST_F(MemcheckMode, ACrashShowsTheMemoryFaultOfItsCase) {
    const testutil::RunResult r = check({"-M"}, memoryFixture("write_past_end"), saved());
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::size_t crash = r.out.find("killed by SIGABRT");
    ASSERT_NE(crash, std::string::npos) << r.out;
    const std::size_t under = r.out.find("under memcheck:\n    an invalid write", crash);
    ASSERT_NE(under, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(solution.c:" + std::to_string(markedLine("write_past_end")) + ")", under),
              std::string::npos);
    EXPECT_FALSE(readFile(saved() / "memcheck.xml").empty());
}

// The lines of a report without the figures of time, which differ run to
// run, nor the lines they go on to when too long for one.
std::string withoutTimes(const std::string& out) {
    std::string kept;
    std::size_t at = 0;
    bool dropped = false;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        const bool goesOn = dropped && line.rfind("    ", 0) == 0;
        dropped = goesOn || line.find("shrunk from") != std::string::npos ||
                  line.find("  time:") != std::string::npos || line.find("  memory:") != std::string::npos;
        if (!dropped) kept += line;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return kept;
}

TEST_F(MemcheckMode, WrongOutputWithoutMemoryFaultsIsReportedAsBefore) {
    std::string program;
    for (const CheckerFixture& f : kCheckerFixtures) {
        if (std::string(f.name) == "no_wrap") program = f.path;
    }
    ASSERT_FALSE(program.empty());
    const std::vector<std::string> family = {"-f", "full-range"};
    // Each run in a new folder of the same name, so that the reports are alike.
    const testutil::RunResult plain = check(family, program, saved());
    fs::remove_all(saved());
    const testutil::RunResult memcheck = check({"-M", "-f", "full-range"}, program, saved());
    ASSERT_EQ(plain.status, 1) << plain.out;
    EXPECT_EQ(memcheck.status, 1);
    EXPECT_EQ(withoutTimes(memcheck.out), withoutTimes(plain.out));
}

}  // namespace
