// The command line: which of help, generator and solver runs, by the
// arguments and the invocation name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testutil::programPath;
using testutil::runProgram;

// The generator writes this to standard error in both of its modes, so the instance on standard
// output stays clean for use as input.
const std::string kNotice = "Generate a random instance for HW05\n";

// The name goes in exactly as it was passed in argv[0], folders included:
// "./build/qelmora5-hw05-genref" appears in full in the usage line. The text is compared as a
// whole, so any change to the program's help has to be made here too.
std::string helpText(const std::string& name) {
    return "Generator and reference solution of the HW05\n"
           "$Id: qelmora5-hw05-genref 788 2022-02-12 07:26:17Z yq $\n"
           "Usage:\n" +
           name +
           " [-generate] [-optional|-prg-optional] [-h]\n"
           "Generator is enabled by -generate argument and produce a random instance of the HW05\n"
           "Generator is also invoked if the program binary contains \"gener\" string, e.g., using symbolic link "
           "such as generate\n"
           "Otherwise a reference solution expects the input and produces the output as it is required in the "
           "assigment of the 05\n"
           "-h prints this help message\n"
           "\nIn a case of any troubles report them to the teachers together with the '$Id: qelmora5-hw05-genref 788 "
           "2022-02-12 07:26:17Z yq $'\n";
}

// Mandatory and Optional are both the generator; expectMode tells them apart by the number of
// operators in the instance.
enum class Mode { Help, Mandatory, Optional, Solver };

// Number of operator lines of a generated instance: a line holding only
// '+', '-' or '*'.
int operatorLines(const std::string& text) {
    // Each comparison chain yields 0 or 1, which is added to count. The whole line has to match,
    // so a row of values such as "-5 3" is not taken for a minus.
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) count += line == "+" || line == "-" || line == "*";
    return count;
}

// Runs the program once with the given argv, name first, and recognises the mode from what it
// prints. argv must not be empty, because the help text is built from argv[0]. Every mode has to
// end with status 0.
void expectMode(const std::vector<std::string>& argv, Mode mode) {
    std::string shown;
    for (const std::string& a : argv) shown += "[" + a + "] ";
    // Adds the arguments to each failure message below, since many calls share these checks. The
    // brackets make an empty argument or a leading space visible.
    SCOPED_TRACE("argv " + shown);
    // The solver gets a matrix to echo; the other modes never read it.
    const testutil::RunResult r = runProgram(programPath(), argv, "1 1 42\n");
    EXPECT_EQ(r.status, 0);
    switch (mode) {
        case Mode::Help:
            EXPECT_EQ(r.err, helpText(argv[0]));
            EXPECT_EQ(r.out, "");
            break;
        case Mode::Solver:
            // A single matrix without operators is its own result: the input "1 1 42" comes back
            // with its size on one line and its value on the next.
            EXPECT_EQ(r.out, "1 1\n42\n");
            EXPECT_EQ(r.err, "");
            break;
        case Mode::Mandatory:
            EXPECT_EQ(r.err, kNotice);
            // The instance is random, so its values cannot be compared. What is fixed is the count
            // of operators: exactly one here, two to six in the optional mode.
            EXPECT_EQ(operatorLines(r.out), 1);
            break;
        case Mode::Optional: {
            EXPECT_EQ(r.err, kNotice);
            const int ops = operatorLines(r.out);
            EXPECT_GE(ops, 2);
            EXPECT_LE(ops, 6);
            break;
        }
    }
}

// "gener" is searched for in the whole invocation name, folders included:
// "/home/generated/tools/solve" starts the generator though the file is called solve. Case counts,
// so "Generate" and "/opt/Gener/solve" run the solver. "-generate" as a name works because it
// contains the string, not because it is an option.
TEST(CommandLine, NameTest) {
    expectMode({"qelmora5-hw05-genref"}, Mode::Solver);
    expectMode({"/usr/local/bin/qelmora5-hw05-genref"}, Mode::Solver);
    expectMode({"generate"}, Mode::Mandatory);
    expectMode({"./bin/my-generator"}, Mode::Mandatory);
    expectMode({"/home/generated/tools/solve"}, Mode::Mandatory);
    expectMode({"Generate"}, Mode::Solver);
    expectMode({"/opt/Gener/solve"}, Mode::Solver);
    expectMode({""}, Mode::Solver);
    // The invocation name is never an option.
    expectMode({"-h"}, Mode::Solver);
    expectMode({"-generate"}, Mode::Mandatory);
}

// Order and repetition make no difference, and an unknown word is passed over. -optional only
// chooses the kind of instance: without -generate or a fitting name the solver still runs.
TEST(CommandLine, Options) {
    const std::string n = "qelmora5-hw05-genref";
    expectMode({n, "-generate"}, Mode::Mandatory);
    expectMode({n, "-generate", "-optional"}, Mode::Optional);
    expectMode({n, "-optional", "-generate"}, Mode::Optional);
    expectMode({n, "-prg-optional", "-generate"}, Mode::Optional);
    expectMode({"generate", "-prg-optional"}, Mode::Optional);
    expectMode({n, "-optional"}, Mode::Solver);
    expectMode({n, "-prg-optional"}, Mode::Solver);
    expectMode({n, "-generate", "-generate"}, Mode::Mandatory);
    expectMode({n, "-generate", "unknown", "-optional", "-optional"}, Mode::Optional);
}

// -h beats the generator wherever it stands, and also when the name alone would start it.
TEST(CommandLine, HelpWins) {
    expectMode({"qelmora5-hw05-genref", "-h"}, Mode::Help);
    expectMode({"./build/qelmora5-hw05-genref", "-h"}, Mode::Help);
    expectMode({"qelmora5-hw05-genref", "-h", "-generate"}, Mode::Help);
    expectMode({"qelmora5-hw05-genref", "-generate", "-optional", "-h"}, Mode::Help);
    expectMode({"/some/dir/generate", "-h"}, Mode::Help);
    expectMode({"qelmora5-hw05-genref", "-h", "-h"}, Mode::Help);
}

// Options must match as a whole and in case: no prefixes, no double dash, no "=1" and no space in
// front. Plain "generate" counts only as the invocation name, so as an argument it leaves the
// solver running.
TEST(CommandLine, LookAlikesAreIgnored) {
    for (const char* arg : {"-hx", "--h", "-H", "-help", "--generate", "-Generate", "generate", "-generate=1", "",
                            "-optional-generate", " -h"}) {
        expectMode({"qelmora5-hw05-genref", arg}, Mode::Solver);
    }
}

TEST(CommandLine, SolverStatusPassesThrough) {
    // The matrix is announced as 1 x 1 but its value is missing, which is bad input with status
    // 100. The "1 -1" below has a negative size and ends with 255 instead.
    const testutil::RunResult bad = runProgram(programPath(), {"qelmora5-hw05-genref", "-optional"}, "1 1");
    EXPECT_EQ(bad.status, 100);
    EXPECT_EQ(bad.err, "Error: Chybny vstup!\n");
    const testutil::RunResult fatal = runProgram(programPath(), {"qelmora5-hw05-genref"}, "1 -1");
    EXPECT_EQ(fatal.status, 255);
}

TEST(CommandLine, FailedWritesAreReported) {
    using testutil::StdoutMode;
    // Every write to /dev/full fails for lack of space, which gives a repeatable write error.
    // Systems without the device skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    const std::string full = "Error: writing to standard output failed: No space left on device\n";
    const std::string closed = "Error: writing to standard output failed: Bad file descriptor\n";
    struct Row {
        std::vector<std::string> argv;
        StdoutMode mode;
        std::string err;
    };
    // The solver and the generator are each tried on a failing output. In the generator's rows the
    // notice comes first and the error after it, because standard error still works.
    const std::vector<Row> rows = {
        {{"qelmora5-hw05-genref"}, StdoutMode::DevFull, full},
        {{"qelmora5-hw05-genref"}, StdoutMode::Closed, closed},
        {{"generate"}, StdoutMode::DevFull, kNotice + full},
        {{"generate", "-optional"}, StdoutMode::Closed, kNotice + closed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argv[0]);
        // A complete 2 x 2 matrix, so that the solver has a result to write and reaches the
        // failing output.
        const testutil::RunResult r = runProgram(programPath(), row.argv, "2 2 1 2 3 4", row.mode);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.err);
    }
    // Bad input has nothing to write, so the output's state does not matter.
    const testutil::RunResult r = runProgram(programPath(), {"x"}, "1 1", StdoutMode::DevFull);
    // Status 100 and not 1: the input fault decides, and no write error is added to the message.
    EXPECT_EQ(r.status, 100);
    EXPECT_EQ(r.err, "Error: Chybny vstup!\n");
}

}  // namespace
