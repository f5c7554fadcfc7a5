// The checker seen from outside, against C solutions of the homework: a
// correct one passes a default run, and a default run catches every faulty
// one, saves a small case that shows the same kind of difference, and tells
// what it is.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "checker_fixtures.h"
#include "process_gone.h"
#include "run_program.h"
#include "temp_folder.h"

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
using Scratch = testutil::TempFolder;

// A time limit no machine reaches, however busy: for runs whose test is
// not about time.
const std::vector<std::string> kNoTimeLimit = {"-t", "1000000"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

// Whether a line of a report fits 160 characters, or is longer only by a
// word that no line could hold beside its label: the path of a program or a
// folder in a long checkout ("  reproduce: /a/long/path/fixture_grouping \\").
bool fitsALine(const std::string& line) {
    constexpr std::size_t kWidth = 160;
    constexpr std::size_t kLabel = 24;
    if (line.size() <= kWidth) return true;
    std::size_t longest = 0;
    std::istringstream words(line);
    for (std::string w; words >> w;) longest = std::max(longest, w.size());
    return longest > kWidth - kLabel && line.size() - longest <= kLabel;
}

// A report fits a screen whatever its case: at most 60 lines of at most
// 160 characters, 4 KiB in all, as printed without colour.
void expectFitsAScreen(const std::string& report) {
    EXPECT_LE(report.size(), 4096u) << report;
    std::size_t lines = 0;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line); ++lines) EXPECT_TRUE(fitsALine(line)) << line.size() << ": " << line;
    EXPECT_LE(lines, 60u) << report;
}

struct Fault {
    const char* name;
    const char* said;       // what the report says of the difference
    std::size_t maxBytes;   // of the shrunk case
    std::size_t maxTokens;  // of the shrunk case
    const char* cause;      // part of the likely cause named for a wrong result; null: none named
    const char* nearest;    // part of what the nearest input that passes says; null: none said
};

const Fault* expectationsOf(const std::string& fixture);

// Every faulty fixture that solution.c lists, each with its row of
// expectations below.
class DefaultRun : public testing::TestWithParam<CheckerFixture> {};

// A report with each line that the report wraps joined to the one before.
std::string joinedLines(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 5, "\n    ") == 0) {
            out += ' ';
            i += 4;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A report with each command that the report breaks into lines (a
// backslash at the end of each line but the last) on one line again.
std::string joinedCommands(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 7, " \\\n    ") == 0) {
            out += ' ';
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST_P(DefaultRun, CatchesTheFaultWithASmallCase) {
    const Fault* expected = expectationsOf(GetParam().name);
    ASSERT_NE(expected, nullptr) << "no row in kFaults for the fixture " << GetParam().name;
    const Fault& f = *expected;
    Scratch scratch;
    const fs::path saved = scratch.path() / "case";
    // The instances and the limits of a default run; a fixed seed, and less
    // time for shrinking the faults of time, whose every try is slow. Only
    // those run with the default time limit. The others shrink with no
    // limit of time, only of tries, so that the case they reach does not
    // depend on how busy the machine is (a big case's tries, the deep
    // recursion's, can take minutes where every core is busy).
    const bool aboutTime = std::string(f.name) == "slow" || std::string(f.name) == "never_ends";
    std::vector<std::string> args = {"-S", "7", "-d", saved.string()};
    args.insert(args.end(), {"-T", aboutTime ? "20" : "100000"});
    if (!aboutTime) args = args + kNoTimeLimit;
    args.push_back(fixture(f.name));
    const testutil::RunResult r = check(args);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(f.said), std::string::npos) << r.out;
    expectFitsAScreen(r.out);
    // A fault of time: the case kept is timed again on its own (a small
    // input that it never ends on, stopped far beyond every other small run).
    if (aboutTime) {
        EXPECT_TRUE(r.out.find("run alone, it ended after") != std::string::npos ||
                    r.out.find("still running after the time limit of 10.00 s") != std::string::npos ||
                    (r.out.find("was still using the CPU after") != std::string::npos &&
                     r.out.find("likely a loop that never ends on this input") != std::string::npos))
            << r.out;
    }
    const std::string instance = readFile(saved / "instance.txt");
    EXPECT_LE(instance.size(), f.maxBytes) << instance.substr(0, 400);
    EXPECT_LE(tokenCount(instance), f.maxTokens) << instance.substr(0, 400);
    for (const char* file : {"original.txt", "expected.out", "expected.err", "expected.status", "actual.out",
                             "actual.err", "actual.status", "report.txt"}) {
        EXPECT_TRUE(fs::exists(saved / file)) << file;
    }
    // The command that reproduces it, broken into lines where a long path
    // makes it longer than a line of the report.
    EXPECT_NE(joinedCommands(r.out).find("reproduce: " + fixture(f.name) + " < " + (saved / "instance.txt").string()),
              std::string::npos)
        << r.out;
    // A crash may come on some runs of an input only: the case saved crashes
    // on every one of 20 runs from a plain shell, as the command to
    // reproduce it runs it.
    const std::string status = readFile(saved / "actual.status");
    if (status.find("(SIG") != std::string::npos && status.find("sent by the checker") == std::string::npos) {
        const std::string joined = joinedCommands(r.out);
        const std::size_t at = joined.find("  reproduce: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string command = joined.substr(at + 13, joined.find('\n', at) - at - 13);
        for (int run = 0; run < 20; ++run) {
            const testutil::RunResult shell =
                testutil::runProgram("/bin/sh", {"sh", "-c", command + " >/dev/null 2>&1; echo $?"}, "");
            EXPECT_EQ(shell.out, status.substr(0, status.find(' ')) + "\n") << "run " << run << ": " << command;
        }
    }
    // The shrunk case still differs in the same way.
    std::vector<std::string> againArgs = {"-i", saved.string(), "-T", "0", "-d", (scratch.path() / "again").string()};
    if (!aboutTime) againArgs = againArgs + kNoTimeLimit;
    const testutil::RunResult again = check(againArgs + std::vector<std::string>{fixture(f.name)});
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_NE(again.out.find(f.said), std::string::npos) << again.out;
    // A wrong result put down to the wrong reading of the homework it
    // matches, and nothing else put down to one.
    for (const std::string* out : {&r.out, &again.out}) {
        if (f.cause == nullptr) {
            EXPECT_EQ(out->find("likely cause:"), std::string::npos) << *out;
        } else {
            const std::size_t at = out->find("likely cause: ");
            ASSERT_NE(at, std::string::npos) << *out;
            const std::string line = out->substr(at, out->find('\n', at) - at);
            EXPECT_NE(line.find(f.cause), std::string::npos) << line;
        }
        // The nearest input that passes, beside the case, its lines joined
        // where the report wraps them.
        const std::string joined = joinedLines(*out);
        if (f.nearest == nullptr) {
            EXPECT_EQ(joined.find("\n  fails with \""), std::string::npos) << *out;
        } else {
            const std::size_t pair = joined.find("\n  fails with \"");
            ASSERT_NE(pair, std::string::npos) << *out;
            const std::string line = joined.substr(pair + 1, joined.find('\n', pair + 1) - pair - 1);
            EXPECT_NE(line.find(f.nearest), std::string::npos) << line;
        }
    }
}

// Sizes allow what the fault needs: a fixed array of 100 needs a matrix of
// 101 rows, a 64 KiB buffer an input past 64 KiB, a stack overflow and a
// quadratic time many terms.
const Fault kFaults[] = {
    {"error_on_stdout", "unexpected standard output (status 100)", 8, 2,
     "the message for bad input is on standard output", "the only change is"},
    {"status_one", "exit status 1 instead of 100", 8, 2, "bad input ends with exit status 1 instead of 100",
     "the only change is"},
    {"no_newline_in_message", "wrong message on standard error (status 100)", 8, 2,
     "the message for bad input ends without its line break", "the only change is"},
    {"trailing_blank", "wrong result on standard output", 8, 3, "a blank after every value",
     "no valid input this near the case passes"},
    {"grouping", "wrong result on standard output", 32, 12, "the sum grouped from the right",
     "the only change is '-' instead of '+'"},
    {"no_precedence", "wrong result on standard output", 32, 12, "every operator applied left to right",
     "the only change is '-' instead of '*'"},
    {"tab_before_operator", "exit status 0 instead of 100", 16, 6, "any white space accepted before an operator",
     "the only change is a tab instead of a line break at the end of the input"},
    {"no_wrap", "wrong result on standard output", 64, 16, "sums and products in long long",
     "the only change is the value 2147483647 instead of 2147483646"},
    {"fixed_arrays", "exit status 100 instead of 0", 230, 104, nullptr, nullptr},
    {"input_buffer", "exit status 100 instead of 0", 70000, 70000, nullptr, nullptr},
    // A line past the 1 KiB it is read into: said by its bytes, not its columns.
    {"line_buffer", "fails with a line of 1024 bytes: likely a fixed line buffer of 1 KiB", 1100, 320, nullptr,
     nullptr},
    {"rows_only_check", "exit status 0 instead of 100", 24, 10, "'+' and '-' that compare only the row counts",
     "the only change is one column more in the 2nd matrix"},
    {"partial_output", "unexpected standard output (status 100)", 24, 10,
     "the result's header is written once the first term is read", "the only change is the operator '+' at the end"},
    {"min_int", "wrong result on standard output", 20, 4, "only the values -2147483648 differ",
     "the only change is the value -2147483648 instead of -2147483647"},
    {"leading_plus", "exit status 100 instead of 0", 16, 6, "a '+' before a number taken for bad input",
     "the only change is a '+' before a value"},
    {"surplus_ignored", "exit status 0 instead of 100", 16, 6, "numbers after a complete matrix read and dropped",
     "the only change is \"0\" after the last matrix"},
    {"no_final_check", "exit status 0 instead of 100", 16, 6, "an operator at the end of the input ignored",
     "the only change is the operator '+' at the end"},
    // A hexadecimal number, found before octal.
    {"percent_i", "exit status 0 instead of 100", 16, 6, "numbers read with \"%i\"",
     "the only change is \"x\" after the last matrix"},
    {"float_sum", "wrong result on standard output", 16, 3, "off by one near 2^31",
     "the only change is the value 16777217 instead of 16777216"},
    {"saturating", "wrong result on standard output", 64, 16, "likely saturating arithmetic",
     "the only change is the value 2147483647 instead of 2147483646"},
    {"swapped_minus", "wrong result on standard output", 24, 8, "the operands of '-' swapped",
     "the only change is '-' instead of '+'"},
    {"product_sign", "wrong result on standard output", 32, 12, "a '-' before a product ignored",
     "the only change is '-' instead of '+'"},
    {"transposed_header", "wrong result on standard output", 16, 6, "header as columns, then rows",
     "the only change is one column more in the 1st matrix"},
    {"recursive_sum", "killed by SIGSEGV", 4u << 20, 1u << 20, nullptr, nullptr},
    // A product's result of a million values: about 2050 values in its factors.
    {"local_product", ", fails with a result of 1024 x 10", 4400, 2100, nullptr, nullptr},
    {"slow", "over the time limit", 4u << 20, 1u << 20, nullptr, nullptr},
    // Stopped within seconds, where a small input is answered in microseconds.
    {"never_ends", "over the time limit", 8, 4, nullptr, nullptr},
};

const Fault* expectationsOf(const std::string& fixture) {
    for (const Fault& f : kFaults) {
        if (fixture == f.name) return &f;
    }
    return nullptr;
}

std::vector<CheckerFixture> faultyFixtures() {
    std::vector<CheckerFixture> faulty;
    for (const CheckerFixture& f : kCheckerFixtures) {
        if (std::string(f.name) != "correct") faulty.push_back(f);
    }
    return faulty;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DefaultRun, testing::ValuesIn(faultyFixtures()),
                         [](const testing::TestParamInfo<CheckerFixture>& i) { return std::string(i.param.name); });

TEST(Checker, ACorrectSolutionPassesADefaultRun) {
    Scratch scratch;
    const testutil::RunResult r = check(std::vector<std::string>{"-S", "11", "-d", (scratch.path() / "none").string()} +
                                        kNoTimeLimit + std::vector<std::string>{fixture("correct")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" agree ("), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(scratch.path() / "none"));
}

std::string writeInput(const Scratch& s, const std::string& name, const std::string& text) {
    const fs::path p = s.path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

// Programs that misbehave, each run on one small input: the checker reports
// what happened, the likely cause as a hint, and ends cleanly.
TEST(Checker, ProgramsThatMisbehave) {
    struct Case {
        const char* name;
        std::vector<std::string> program;
        std::vector<std::string> options;
        const char* input;
        std::vector<const char*> said;
        const char* notSaid;
    };
    const char* valid = "1 1\n5\n";
    const char* bad = "1 1 5 x\n";
    const Case cases[] = {
        // Of a run that never ends the input says nothing.
        {"never ends",
         {RUNNER_FIXTURE_SPIN},
         {"-t", "1"},
         bad,
         {"still running after the time limit of 1.00 s", "its memory peaked at"},
         "the reference rejects"},
        {"writes without end",
         {RUNNER_FIXTURE_FLOOD, "out"},
         {},
         valid,
         {"wrote far more than expected", "(the reference 6 bytes)"},
         "0 KiB"},
        {"crashes",
         {RUNNER_FIXTURE_DIE, "segv"},
         {},
         valid,
         {"killed by SIGSEGV: a crash, often a stack overflow"},
         ""},
        {"aborts", {RUNNER_FIXTURE_DIE, "abort"}, {}, valid, {"killed by SIGABRT"}, ""},
        {"never reads its input",
         {RUNNER_FIXTURE_IGNORE_INPUT},
         {},
         bad,
         {"exit status 0 instead of 100", "(it never read its input of 8 bytes)"},
         ""},
        {"reads a part of an input it must read whole",
         {RUNNER_FIXTURE_READ_THEN_EXIT, "3", "3"},
         {},
         valid,
         {"exit status 3 instead of 0", "(it ended having read 3 of 6 bytes of its input)"},
         "never read"},
        {"eats memory under a limit",
         {RUNNER_FIXTURE_MEMORY, "256"},
         {"-m", "64"},
         valid,
         {"exit status 1 instead of 0", "likely hit the memory limit of 64 MiB (-m) and failed to allocate"},
         ""},
        {"fails within a memory limit for another reason",
         {RUNNER_FIXTURE_DIE, "segv"},
         {"-m", "64"},
         valid,
         {"killed by SIGSEGV"},
         "hit the memory limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string input = writeInput(scratch, "in.txt", c.input);
        std::vector<std::string> args = {"-i", input, "-T", "0", "-d", (scratch.path() / "saved").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), c.program.begin(), c.program.end());
        const testutil::RunResult r = check(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const char* said : c.said) EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
        if (*c.notSaid != '\0') {
            EXPECT_EQ(r.out.find(c.notSaid), std::string::npos) << r.out;
        }
        EXPECT_LE(fs::file_size(scratch.path() / "saved" / "actual.out"), std::uintmax_t{4} << 20);
    }
}

// A crash or a status that depends on size is reported with the boundary
// found by trying the case cut down (in bytes where blank lines before a
// cut that passes make it fail), and the usual cause of such a boundary;
// one that does not depend on size with none.
TEST(Checker, SaysWhereADifferenceOfSizeBegins) {
    std::string column = "150 1\n";
    for (int i = 0; i < 150; ++i) column += "1\n";
    std::string longSum;
    for (int i = 0; i < 400000; ++i) longSum += i == 0 ? "1 1\n1\n" : "+\n1 1\n1\n";
    std::string pastBuffer = "35000 1\n";
    for (int i = 0; i < 35000; ++i) pastBuffer += "1\n";
    struct Case {
        const char* fixture;
        std::string input;
        const char* said;  // nullptr: no boundary
    };
    const Case cases[] = {
        {"fixed_arrays", column, "passes with 100 rows, fails with 101 rows: likely a fixed limit of 100"},
        {"recursive_sum", longSum, "terms on: likely recursion once per term"},
        // The blank line at the end is lost without harm.
        {"input_buffer", pastBuffer,
         "passes with 65 537 bytes of input, fails with 65 538 bytes: likely a fixed input buffer of 64 KiB"},
        {"rows_only_check", "1 2\n1 2\n+\n1 1\n1\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Scratch scratch;
        const std::string input = writeInput(scratch, "in.txt", c.input);
        const testutil::RunResult r =
            check(std::vector<std::string>{"-i", input, "-T", "0", "-d", (scratch.path() / "s").string()} +
                  kNoTimeLimit + std::vector<std::string>{fixture(c.fixture)});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        if (c.said != nullptr) {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("\n  passes with"), std::string::npos) << r.out;
        }
    }
}

// A difference on an input outside the homework's rules (the strict tier,
// or an own file such as a matrix with no rows) is labelled as one that a
// correct solution need not show, counted apart from the homework's, and
// does not hide a real fault that comes after it.
TEST(Checker, DifferencesOutsideTheRulesAreToldApart) {
    const std::string label = "outside the homework's rules: a correct solution need not agree";
    Scratch scratch;
    const std::string zero = writeInput(scratch, "zero.txt", "0 0\n");
    const std::string minus = writeInput(scratch, "minus.txt", "1 1\n5\n-\n1 1\n6\n");
    {
        SCOPED_TRACE("a correct solution, -k");
        const testutil::RunResult r = check(
            {"-k", "-i", zero, "-i", minus, "-T", "0", "-d", (scratch.path() / "k").string(), fixture("correct")});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(label), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("homework: 1 agree; outside the homework's rules"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 of 1 differ"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("exit status 100 instead of 0 (outside the homework's rules)"), std::string::npos)
            << r.out;
    }
    {
        SCOPED_TRACE("a real fault after a difference outside the rules");
        const testutil::RunResult r = check(
            {"-i", zero, "-i", minus, "-T", "0", "-d", (scratch.path() / "one").string(), fixture("swapped_minus")});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("Found on instance 2 of 2, "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("minus.txt: wrong result"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(label), std::string::npos) << r.out;
    }
    {
        SCOPED_TRACE("the strict tier");
        const testutil::RunResult r = check({"-f", "zero-counts", "-n", "1", "-T", "0", "-d",
                                             (scratch.path() / "strict").string(), fixture("correct")});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("zero-counts #"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(label), std::string::npos) << r.out;
    }
}

// The pid a program writes to the file, once it is there (0 if it never is).
pid_t readPidFile(const std::string& path) {
    pid_t pid = 0;
    for (int i = 0; i < 1000 && pid == 0; ++i) {
        std::ifstream file(path);
        if (!(file >> pid)) {
            pid = 0;
            usleep(10000);
        }
    }
    return pid;
}

// A minute: a bound for a process that is never ended, not a measure of how
// fast the checker ends it, which a busy machine slows down.
bool goneWithinAMinute(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        if (testutil::processGone(pid)) return true;
        usleep(10000);
    }
    return false;
}

// A program left running when the checker ends, stopped with Ctrl-C or
// killed outright (no clean-up of its own then), does not survive it, nor
// does what the program started in its process group.
TEST(Checker, EndingTheCheckerEndsTheProgramAndWhatItStarted) {
    struct Row {
        const char* name;
        int signal;
        bool background;  // the pid is of a process the program started
    };
    for (const Row& row :
         {Row{"Ctrl-C, the program itself", SIGINT, false}, Row{"killed, what the program started", SIGKILL, true}}) {
        SCOPED_TRACE(row.name);
        Scratch scratch;
        const std::string input = writeInput(scratch, "in.txt", "1 1\n5\n");
        const std::string pidFile = (scratch.path() / "pid").string();
        const std::string script = "sleep 600 & echo $! > '" + pidFile + "'; wait";
        const pid_t checker = fork();
        ASSERT_GE(checker, 0);
        if (checker == 0) {
            if (row.background) {
                execl(GENREF_CHECKER, "qelmora5-hw05-check", "-i", input.c_str(), "-t", "600", "--", "/bin/sh", "-c",
                      script.c_str(), static_cast<char*>(nullptr));
            } else {
                execl(GENREF_CHECKER, "qelmora5-hw05-check", "-i", input.c_str(), "-t", "600", RUNNER_FIXTURE_SLEEPER,
                      "pidfile", pidFile.c_str(), static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        const pid_t program = readPidFile(pidFile);
        ASSERT_GT(program, 0);
        kill(checker, row.signal);
        int status = 0;
        waitpid(checker, &status, 0);
        EXPECT_TRUE(goneWithinAMinute(program)) << "it outlived the checker";
        kill(program, SIGKILL);
    }
}

// Ctrl-C while a difference is being shrunk: the first stops the shrinking
// and the case shrunk so far is saved, and the report says where; a
// second ends the checker at once, and the try it left running with it.
// The program exits 1 at once on the instance, and each try of shrinking
// writes its pid and then sleeps (2 s, or for good).
TEST(Checker, CtrlCWhileShrinking) {
    struct Row {
        const char* name;
        const char* sleep;
        bool twice;
    };
    for (const Row& row : {Row{"once: the case so far saved", "2", false}, Row{"twice: ended at once", "600", true}}) {
        SCOPED_TRACE(row.name);
        Scratch scratch;
        const std::string text = "1 1\n1\n+\n1 1\n2\n+\n1 1\n3\n+\n1 1\n4\n";
        const std::string input = writeInput(scratch, "in.txt", text);
        const std::string mark = (scratch.path() / "mark").string();
        const std::string pidFile = (scratch.path() / "pid").string();
        const std::string script = "if [ -e '" + mark + "' ]; then echo $$ > '" + pidFile + "'; sleep " + row.sleep +
                                   "; fi; : > '" + mark + "'; exit 1";
        const fs::path saved = scratch.path() / "saved";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t checker = fork();
        ASSERT_GE(checker, 0);
        if (checker == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(GENREF_CHECKER, "qelmora5-hw05-check", "-i", input.c_str(), "-t", "1000000", "-T", "1000000", "-d",
                  saved.c_str(), "--", "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        const pid_t tried = readPidFile(pidFile);
        ASSERT_GT(tried, 0);
        kill(checker, SIGINT);
        if (row.twice) {
            usleep(100000);
            kill(checker, SIGINT);
        }
        std::string said;
        char buffer[4096];
        for (ssize_t got = 0; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
            said.append(buffer, static_cast<std::size_t>(got));
        }
        close(out[0]);
        int status = 0;
        waitpid(checker, &status, 0);
        if (row.twice) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << said;
            EXPECT_TRUE(goneWithinAMinute(tried)) << "the try outlived the checker";
            kill(tried, SIGKILL);
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        EXPECT_NE(said.find("); shrinking interrupted by Ctrl-C: the smallest case so far is kept"), std::string::npos)
            << said;
        EXPECT_EQ(said.find("stopped at the limit of time or tries"), std::string::npos) << said;
        EXPECT_NE(said.find("saved in " + saved.string() + "/"), std::string::npos) << said;
        // Every candidate differs, so the first one tried is already smaller.
        const std::string kept = readFile(saved / "instance.txt");
        EXPECT_LT(kept.size(), text.size()) << kept;
        EXPECT_EQ(readFile(saved / "original.txt"), text);
        EXPECT_EQ(readFile(saved / "actual.status"), "1\n");
    }
}

// The same run, one worker or many: the same instance found, the same case.
TEST(Checker, TheResultDoesNotDependOnTheWorkers) {
    std::string saved[2];
    std::string reported[2];
    const char* jobs[] = {"1", "8"};
    for (int i = 0; i < 2; ++i) {
        Scratch scratch;
        const testutil::RunResult r = check(std::vector<std::string>{"-S", "3", "-j", jobs[i], "-f", "optional,signs",
                                                                     "-d", (scratch.path() / "s").string()} +
                                            kNoTimeLimit + std::vector<std::string>{fixture("grouping")});
        ASSERT_EQ(r.status, 1) << r.out;
        saved[i] = readFile(scratch.path() / "s" / "instance.txt");
        // What it says, but for how long shrinking took.
        const std::size_t heading = r.out.find("\n\n") + 2;
        std::istringstream lines(r.out.substr(heading, r.out.find("saved in") - heading));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("shrunk from") == std::string::npos) reported[i] += line + "\n";
        }
    }
    EXPECT_EQ(saved[0], saved[1]);
    EXPECT_EQ(reported[0], reported[1]);
}

// -k goes on and sums up by kind; the strict tier is off by default.
TEST(Checker, KeepGoingSumsUpByKind) {
    Scratch scratch;
    const testutil::RunResult r = check({"-S", "5", "-k", "-T", "2", "-f", "mandatory,bad-input", "-n", "60", "-d",
                                         (scratch.path() / "k").string(), fixture("error_on_stdout")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Found on "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" instances, first on instance "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("valid, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bad input)"), std::string::npos) << r.out;
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(scratch.path() / "k")) folders += e.is_directory() ? 1U : 0U;
    EXPECT_GE(folders, 1u);

    const testutil::RunResult strict = check(
        std::vector<std::string>{"-s", "-f", "zero-counts", "-T", "0", "-d", (scratch.path() / "strict").string()} +
        kNoTimeLimit + std::vector<std::string>{fixture("correct")});
    EXPECT_EQ(strict.status, 1) << "the correct solution need not agree outside the homework's rules";
}

// Whether a report of a difference fits a screen: at most 60 lines, none
// wider than 160 characters but those that name the saved folder.
void expectFitsAScreen(const std::string& report, const std::string& folder) {
    std::istringstream lines(report);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        if (line.find(folder) == std::string::npos) {
            EXPECT_TRUE(fitsALine(line)) << line.size() << ": " << line;
        }
    }
    EXPECT_LE(n, 60u) << report;
}

// A case too big to show is summed up: the input by its shapes and size, a
// result by its shape and the cells that differ. The report, from its
// heading to the command that reproduces the case, fits a screen, and so
// does the saved one.
TEST(Checker, ABigCaseIsSummedUpToFitAScreen) {
    Scratch scratch;
    // A 141 x 141 matrix, and a program that gives it back with one cell
    // changed: row 57, column 3.
    const auto value = [](int r, int c) { return (r * 7 + c * 13) % 199 - 99; };
    std::string big = "141 141\n";
    for (int r = 1; r <= 141; ++r) {
        for (int c = 1; c <= 141; ++c) big += std::to_string(value(r, c)) + (c == 141 ? "\n" : " ");
    }
    const std::string bigInput = writeInput(scratch, "big.txt", big);
    const std::string oneCell = "\"$0\" | awk 'NR == 58 { $3 = 12345 } { print }'";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> said;
    };
    const Row rows[] = {
        {"a 64 KiB buffer, not shrunk",
         {"-S", "7", "-f", "sizes", "-T", "0", fixture("input_buffer")},
         {"\n  the input, too long to show here: 300 x 300 + 300 x 300; 595 825 bytes in 603 lines\n",
          "\n    expected a 300 x 300 result (301 lines), got nothing:\n"}},
        {"a sum of 100 000 terms, not shrunk",
         {"-S", "7", "-f", "long", "-T", "0", fixture("input_buffer")},
         {"\n  the input, too long to show here: 100 000 terms of 1 x 1; "}},
        {"arrays of 100, not shrunk",
         {"-S", "7", "-f", "values", "-T", "0", fixture("fixed_arrays")},
         {"\n  the input, too long to show here: 1 x 2000 * 2000 x 1; "}},
        {"arrays of 100, shrunk",
         {"-S", "7", "-f", "values", fixture("fixed_arrays")},
         {"\n  the input, too long to show here: a 101 x 1 matrix; ",
          "\n    expected a 101 x 1 result (102 lines), got nothing:\n"}},
        {"one wrong cell",
         {"-i", bigInput, "-T", "0", "--", "/bin/sh", "-c", oneCell, testutil::programPath()},
         {"\n    the right shape, 141 x 141, but 1 of 19 881 cells differs:\n"
          "      row 57, column 3: expected " +
          std::to_string(value(57, 3)) + ", got 12345\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path saved = scratch.path() / "saved";
        fs::remove_all(saved);
        std::vector<std::string> args = {"-d", saved.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const testutil::RunResult r = check(args);
        ASSERT_EQ(r.status, 1) << r.out << r.err;
        const std::size_t from = r.out.find("\n\n") + 1;
        const std::size_t to = r.out.find("\n", r.out.find("  reproduce: "));
        ASSERT_NE(from, 0u) << r.out;
        ASSERT_NE(to, std::string::npos) << r.out;
        const std::string report = r.out.substr(from + 1, to - from);
        for (const std::string& s : row.said) EXPECT_NE(report.find(s), std::string::npos) << s << "\n" << report;
        expectFitsAScreen(report, saved.string());
        expectFitsAScreen(readFile(saved / "report.txt"), saved.string());
    }
}

// A reproduce command longer than a line is broken between its words with a
// backslash at each break, and still runs in a shell as it is printed.
TEST(Checker, ALongReproduceCommandFitsAndPastesIntoAShell) {
    Scratch scratch;
    const std::string input = writeInput(scratch, "in.txt", "1 1\n5\n-\n1 1\n6\n");
    const fs::path saved =
        scratch.path() / "saved-in-a-folder-whose-name-alone-takes-most-of-a-line-of-the-report-on-a-screen";
    const testutil::RunResult r =
        check({"-i", input, "-T", "0", "-d", saved.string(), "-t", "1000000", fixture("swapped_minus")});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    expectFitsAScreen(r.out);
    const std::size_t at = r.out.find("  reproduce: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Its lines: the first, and each after one that ends in a backslash.
    std::string command;
    for (std::size_t from = at + 13;;) {
        const std::size_t end = r.out.find('\n', from);
        command += r.out.substr(from, end - from);
        if (command.back() != '\\') break;
        command += '\n';
        from = end + 1;
    }
    EXPECT_NE(command.find(" \\\n    < "), std::string::npos) << command;
    const testutil::RunResult again = testutil::runProgram("/bin/sh", {"sh", "-c", command}, "");
    EXPECT_EQ(again.out, readFile(saved / "actual.out"));
    EXPECT_EQ(std::to_string(again.status) + "\n", readFile(saved / "actual.status"));
}

TEST(Checker, ExplainsWhyTheReferenceRejectsAFile) {
    Scratch scratch;
    struct Case {
        const char* input;
        const char* said;
        int status = 1;  // 0 where the reference accepts the input
    };
    const Case cases[] = {
        {"1 1 5\t+ 1 1 3\n",
         "line 1, column 6: a tab between a matrix and the operator after it (only blanks and newlines may stand "
         "there)"},
        {"2 2\n1 2\n3\n", "line 3: the input ends inside the values of the 2 x 2 matrix 1 (3 of 4 read)"},
        {"2 3 1 2 3 4 5 6 + 3 2 1 2 3 4 5 6", "term 2 (line 1): a 3 x 2 matrix added to a 2 x 3 sum"},
        {"1 2 1 2 * 1 2 3 4", "a 1 x 2 matrix times a 1 x 2 matrix"},
        {"1 1 5 +", "the input ends after the operator '+', where a matrix should follow"},
        {"2 1 1 2", "the reference accepts it: one matrix, one term: 2 x 1, result 2 x 1", 0},
        {"-1 4", "the reference ends with status 255: ERROR: malloc fail: matLoad() line 168 in qelmora5-hw05-genref"},
    };
    for (const Case& c : cases) {
        const testutil::RunResult r = check({"-e", writeInput(scratch, "e.txt", c.input)});
        EXPECT_EQ(r.status, c.status) << c.input;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.input << "\n" << r.out;
    }
}

TEST(Checker, WritesInstancesForGrading) {
    Scratch scratch;
    const fs::path dir = scratch.path() / "x";
    const testutil::RunResult r = check({"-S", "9", "-n", "5", "-f", "mandatory,layout", "-x", dir.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string index = readFile(dir / "index.tsv");
    EXPECT_EQ(index.rfind("instance\tfamily\tstatus\tlabel\n", 0), 0u);
    std::size_t inputs = 0;
    for (const auto& e : fs::directory_iterator(dir)) inputs += e.path().extension() == ".in" ? 1U : 0U;
    EXPECT_GT(inputs, 5u);
    // Each expected output is the reference's.
    const testutil::RunResult ref =
        testutil::runProgram(testutil::programPath(), {"qelmora5-hw05-genref"}, readFile(dir / "0001.in"));
    EXPECT_EQ(readFile(dir / "0001.out"), ref.out);
    EXPECT_EQ(readFile(dir / "0001.err"), ref.err);
    EXPECT_EQ(readFile(dir / "0001.status"), std::to_string(ref.status) + "\n");
    // And a folder of them can be checked as inputs.
    const testutil::RunResult again = check(std::vector<std::string>{"-i", dir.string()} + kNoTimeLimit +
                                            std::vector<std::string>{fixture("correct")});
    EXPECT_EQ(again.status, 0) << again.out;
}

// A count of a billion is planned, not listed: the run starts at once and
// stops at the first difference, in an address space of 4 GB.
TEST(Checker, AHugeCountIsPlannedInstanceByInstance) {
    if (!testutil::addressSpaceLimitUsable()) GTEST_SKIP() << "no address-space limit on this build";
    Scratch scratch;
    testutil::RunLimits limits;
    limits.addressSpaceBytes = uint64_t{4000000} * 1024;
    const testutil::RunResult r = testutil::runProgram(GENREF_CHECKER,
                                                       {"qelmora5-hw05-check", "-n", "1000000000", "-f", "mandatory",
                                                        "-T", "0", "-d", (scratch.path() / "s").string(), "/bin/true"},
                                                       "", testutil::StdoutMode::Pipe, limits);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Found on instance 1 of 1000000000, mandatory #1 "), std::string::npos) << r.out;
}

// With -k, each kind saved on its own, and where the run's folder cannot be
// made (-d below a file), each save says so and tries again; no command to
// reproduce a case that was not saved.
TEST(Checker, EachSaveSaysWhatItCouldNotSave) {
    Scratch scratch;
    const fs::path program =
        scratch.file("program", "#!/bin/sh\nread a b\n[ \"$a\" = 2 ] && exit 4\nexit 3\n", fs::perms::owner_all);
    scratch.file("in/1.txt", "1 1\n5\n", fs::perms::owner_all);
    scratch.file("in/3.txt", "2 1\n5\n6\n", fs::perms::owner_all);
    const fs::path blocker = scratch.file("blocker", "in the way", fs::perms::owner_all);
    const fs::path saved = blocker / "saved";
    const testutil::RunResult r =
        check(std::vector<std::string>{"-k", "-T", "0", "-d", saved.string(), "-i", (scratch.path() / "in").string()} +
              kNoTimeLimit + std::vector<std::string>{program.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::size_t said = 0;
    for (std::size_t at = 0;
         (at = r.out.find("  not saved: could not make " + blocker.string(), at)) != std::string::npos; ++at) {
        ++said;
    }
    EXPECT_EQ(said, 2u) << r.out;
    EXPECT_EQ(r.out.find("reproduce: "), std::string::npos) << r.out;
    EXPECT_EQ(readFile(blocker), "in the way");
}

// A program that exits 3 on every input, to make differences quickly.
fs::path exitsThree(const Scratch& scratch) {
    return scratch.file("program", "#!/bin/sh\ncat >/dev/null\nexit 3\n", fs::perms::owner_all);
}

// -i takes every saved case it finds, in a folder of inputs too (its
// instance.txt and original.txt, nothing else of it), and a saved case run
// again that shrinks no further is not saved a second time.
TEST(Checker, SavesAreTakenWhereverTheyAreAndNotSavedTwice) {
    Scratch scratch;
    const fs::path program = exitsThree(scratch);
    scratch.file("in/1.txt", "1 1\n5\n", fs::perms::owner_all);
    // A folder of the user's own with an instance.txt is inputs like any other.
    scratch.file("in/own/instance.txt", "1 1\n6\n", fs::perms::owner_all);
    const fs::path in = scratch.path() / "in";
    const std::vector<std::string> quick = {"-T", "0", "-t", "1000000"};
    ASSERT_EQ(check(quick + std::vector<std::string>{"-d", (in / "one").string(), "-i", (in / "1.txt").string(),
                                                     program.string()})
                  .status,
              1);
    ASSERT_EQ(check(quick + std::vector<std::string>{"-k", "-d", (in / "runs" / "k").string(), "-i",
                                                     (in / "1.txt").string(), program.string()})
                  .status,
              1);
    // 1.txt, own/instance.txt, and each case's instance.txt and original.txt.
    const testutil::RunResult folder = check(
        quick + std::vector<std::string>{"-d", (scratch.path() / "new").string(), "-i", in.string(), program.string()});
    EXPECT_EQ(folder.status, 1) << folder.out;
    EXPECT_NE(folder.out.find(" on 6 instances,"), std::string::npos) << folder.out;

    const fs::path cwd = fs::current_path();
    fs::current_path(scratch.path());
    for (const fs::path& saves : {in / "one", in / "runs"}) {
        const testutil::RunResult r = check(quick + std::vector<std::string>{"-i", saves.string(), program.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(" on 2 instances,"), std::string::npos) << r.out;  // instance.txt, original.txt
        EXPECT_NE(r.out.find("(run again; not saved a second time)\n  reproduce: "), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists("compare-failures")) << saves;
    }
    fs::current_path(cwd);
}

// -x into a folder that holds anything is refused, in one line, and what
// it wrote is said: how many instances, how many bytes, and why more than -n.
TEST(Checker, ExportsOnlyToANewFolderAndSaysWhatItWrote) {
    Scratch scratch;
    const fs::path dir = scratch.path() / "x";
    const std::vector<std::string> args = {"-S", "3", "-n", "2", "-f", "mandatory,layout", "-x", dir.string()};
    const testutil::RunResult r = check(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t inputs = 0;
    uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        inputs += e.path().extension() == ".in" ? 1U : 0U;
        bytes += e.file_size();
    }
    EXPECT_NE(r.out.find("Wrote " + std::to_string(inputs) + " instances ("), std::string::npos) << r.out;
    const std::string wrote = std::to_string(bytes) + " bytes) to " + dir.string() + "/: 2 random instances (-n 2";
    EXPECT_NE(r.out.find(" " + wrote), std::string::npos) << r.out << bytes;
    EXPECT_NE(r.out.find("and " + std::to_string(inputs - 2) + " edge cases, whose families run in full"),
              std::string::npos)
        << r.out;

    const std::string index = readFile(dir / "index.tsv");
    const testutil::RunResult again = check({"-n", "1", "-f", "mandatory", "-x", dir.string()});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err,
              "qelmora5-hw05-check: -x " + dir.string() + ": the folder is not empty; give a new or empty one\n");
    EXPECT_EQ(readFile(dir / "index.tsv"), index);
    const fs::path file = scratch.file("file", "", fs::perms::owner_all);
    EXPECT_EQ(check({"-n", "1", "-f", "mandatory", "-x", file.string()}).status, 2);
}

// The JSON summary parses, and its fields hold the run's figures; a path
// with control bytes, quotes and bytes that are not UTF-8 is escaped. The
// table by family (-k) shows the same counts.
TEST(Checker, JsonSummaryHoldsTheRunsFigures) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to read the JSON with";
    Scratch scratch;
    const fs::path program = exitsThree(scratch);
    scratch.file("in/1.txt", "1 1\n5\n", fs::perms::owner_all);
    scratch.file("in/2\x01\"\\\xff.txt", "x\n", fs::perms::owner_all);
    const fs::path json = scratch.path() / "run.json";
    const fs::path saved = scratch.path() / "saved";
    const testutil::RunResult r = check({"-k", "-T", "0", "-t", "1000000", "-d", saved.string(), "--json",
                                         json.string(), "-i", (scratch.path() / "in").string(), program.string()});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const char* script =
        "import json,sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "f = d['first_difference']\n"
        "print(d['status'], d['verdict'], d['instances'], d['counts']['checked'], d['counts']['differ'],\n"
        "      d['counts']['valid'], d['counts']['bad_input'], len(d['differences']))\n"
        "print(f['kind'], f['expected_status'], f['actual_status'], f['first_instance'], f['saved'])\n"
        "print(d['differences'][1]['label'].encode('utf-8', 'backslashreplace'))\n"
        "print([(x['name'], x['instances'], x['agree'], x['differ'], x['first_difference']) for x in d['families']])\n"
        "print(d['time']['median_seconds'] > 0, d['memory']['largest_bytes'] >= 0)\n";
    const testutil::RunResult py =
        testutil::runProgram("/usr/bin/python3", {"python3", "-c", script, json.string()}, "");
    ASSERT_EQ(py.status, 0) << py.err << readFile(json);
    const std::string first = (saved / "01-exit-status-3-instead-of-0").string();
    const std::string label = (scratch.path() / "in").string() + "/2\\x01\"\\\\\\xef\\xbf\\xbd.txt";
    EXPECT_EQ(py.out,
              "1 differs 2 2 2 1 1 2\n"
              "status 0 3 1 " +
                  first +
                  "\n"
                  "b'" +
                  label +
                  "'\n"
                  "[('file', 2, 0, 2, 'exit status 3 instead of 0')]\n"
                  "True True\n")
        << readFile(json);
    EXPECT_TRUE(fs::exists(first + "/instance.txt"));
    EXPECT_NE(r.out.find("  family instances     agree    differ  first difference\n"
                         "  file           2         0         2  exit status 3 instead of 0\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
