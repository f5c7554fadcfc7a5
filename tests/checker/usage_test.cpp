// The checker's command line as a student meets it: help and version, usage
// errors in one line, where options may stand, -e on several files, and a C
// source given as the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "checker_fixtures.h"
#include "process_gone.h"
#include "run_program.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Owner execute permission is what lets the small shell scripts in these tests be started by their
// path. Sources and inputs get kPlain, which lacks it.
constexpr auto kExecutable = fs::perms::owner_all;
constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

std::string correctFixture() {
    for (const CheckerFixture& f : kCheckerFixtures) {
        if (std::string(f.name) == "correct") return f.path;
    }
    ADD_FAILURE() << "no fixture correct";
    return "";
}

// Puts the checker's name in front as argv[0], runs the GENREF_CHECKER binary and passes input to
// its standard input. The vector is taken by value, so the insertion leaves the caller's words as
// they were, and a test can run the same args twice.
testutil::RunResult check(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "qelmora5-hw05-check");
    return testutil::runProgram(GENREF_CHECKER, args, input);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A quick run: one mandatory instance, no shrinking.
std::vector<std::string> quick(const testutil::TempFolder& scratch, std::vector<std::string> rest) {
    // The caller's words go last because options have to stand before the program. A test can
    // therefore add options of its own in rest, as with the second -f in
    // IsCompiledCheckedAndRemoved, and they follow the ones set here.
    std::vector<std::string> args = {"-n", "1", "-f", "mandatory", "-T", "0", "-d", (scratch.path() / "d").string()};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// An environment variable set for one scope.
class Environment {
public:
    // Only the pointer to the name is kept for the destructor, so the name must outlive the
    // object; the callers pass string literals. The 1 makes setenv replace a value that is already
    // there.
    Environment(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    // A copy would unset the variable at the end of its own scope, while the first object still
    // counted on it.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    // Removes the variable altogether, so a checker started after the scope sees it unset.
    ~Environment() { unsetenv(name_); }

private:
    const char* name_;
};

TEST(Usage, HelpAndVersionGoToStandardOutput) {
    for (const char* help : {"-h", "--help"}) {
        const testutil::RunResult r = check({help});
        EXPECT_EQ(r.status, 0) << help;
        // rfind with position 0 can match only at the start, so this is a prefix test: the usage
        // line has to be the first thing printed.
        EXPECT_EQ(r.out.rfind("Usage: qelmora5-hw05-check", 0), 0u) << help << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "--version")) << r.out;
        EXPECT_EQ(r.err, "") << help;
    }
    const testutil::RunResult v = check({"--version"});
    EXPECT_EQ(v.status, 0);
    // The whole output is compared, so the version line must stand alone and end in one newline.
    EXPECT_EQ(v.out, std::string("qelmora5-hw05-check ") + GENREF_VERSION + "\n");
    EXPECT_EQ(v.err, "");
}

// A usage error is one line and the hint to -h; a run that cannot start (a
// family, input, reference or program that is not there) is one line alone.
// Status 2 and nothing on standard output either way.
TEST(Usage, AnErrorIsOneLineAndAHint) {
    const std::string program = correctFixture();
    testutil::TempFolder scratch;
    const std::string here = scratch.path().string();
    struct Case {
        std::vector<std::string> args;
        const char* said;
        bool hint = true;
    };
    const Case cases[] = {
        {{}, "no PROGRAM to check"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-q", program}, "unknown option -q"},
        {{"-n"}, "-n needs a value"},
        {{"-n", "many", program}, "COUNT must be a whole number"},
        {{program, "-k"}, "options go before the program: -k"},
        {{program, "x", "--help"}, "options go before the program: --help"},
        {{"-e", "a", "b", "-k"}, "options go before the files: -k"},
        {{"-A", program}, "-A needs a C source (NAME.c) as the PROGRAM"},
        {{"--json"}, "--json needs a FILE"},
        {{"--json", here + "/j"}, "--json needs a PROGRAM"},
        {{"--batch"}, "--batch needs a DIR"},
        {{"--batch", here, program}, "--batch takes no PROGRAM"},
        {{"--batch", here, "-k"}, "--batch does not go with -k"},
        {{"--batch", here, "-i", here}, "--batch does not go with -i"},
        {{"--csv", here + "/c", program}, "--csv goes with --batch DIR"},
        {{"--no-sandbox", program}, "--no-sandbox goes with --batch DIR"},
        {{"-f", "nonsense", program}, "no family 'nonsense'", false},
        {{"-r", here + "/no-such-reference", program}, "the reference (-r) cannot run", false},
        {{here + "/no-such-program"}, "cannot run", false},
        {{"-i", here + "/nothing-here", program}, "no such input", false},
        // Each number's range, said.
        {{"-j", "4097", program}, "N must be a whole number from 1 to 4096"},
        {{"-t", "1e7", program}, "SECONDS must be a number from 0.001 to 1000000"},
        {{"-t", "1e-300", program}, "SECONDS must be a number from 0.001 to 1000000"},
        {{"-t", "0x2", program}, "SECONDS must be a number from 0.001 to 1000000"},
        {{"-T", "-1", program}, "the shrinking time (-T) must be a number of seconds from 0 to 1000000"},
        {{"-n", "1099511627777", program}, "COUNT must be a whole number from 0 to 1099511627776"},
        {{"-m", "0", program}, "MIB must be a whole number of MiB from 1 to 1073741824"},
        {{"-S", "18446744073709551616", program}, "SEED must be a whole number from 0 to 18446744073709551615"},
        // An empty value is none.
        {{"-f", "", program}, "-f needs the names of families"},
        {{"-f", ",", program}, "-f needs the names of families"},
        {{"-x", ""}, "-x needs a folder"},
        {{"-r", "", program}, "-r needs a program"},
        {{"-d", "", program}, "-d needs a folder"},
        {{"-i", "", program}, "-i needs a file or folder"},
        {{"-e", ""}, "-e needs a file"},
        // -e FILE...: files after it, and no option of a run beside it.
        {{"-e", "a", "-n", "5", "b"}, "options go before the files: -n"},
        {{"-i", "a", "-e", "b"}, "-e does not go with -i"},
    };
    for (const Case& c : cases) {
        const testutil::RunResult r = check(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        const std::size_t firstEnd = r.err.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << r.err;
        const std::string first = r.err.substr(0, firstEnd);
        EXPECT_EQ(first.rfind("qelmora5-hw05-check: ", 0), 0u) << r.err;
        EXPECT_TRUE(has(first, c.said)) << r.err;
        EXPECT_EQ(r.err.substr(firstEnd + 1), c.hint ? "Try 'qelmora5-hw05-check -h' for the options.\n" : "") << r.err;
        EXPECT_EQ(r.out, "") << c.said;
    }
    // A program in the current folder named without ./ is looked for on PATH.
    scratch.file("a", "#!/bin/sh\n", kExecutable);
    const std::string cwd = fs::current_path().string();
    fs::current_path(scratch.path());
    const testutil::RunResult r = check({"a"});
    fs::current_path(cwd);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qelmora5-hw05-check: cannot run 'a': no such program; did you mean ./a?\n");
}

// Where the program's arguments end and the checker's options begin: a
// program that agrees with the reference only when its arguments are
// exactly "-k x".
TEST(Usage, WordsAfterTheProgramAndAfterDoubleDash) {
    testutil::TempFolder scratch;
    // The script hands over to the correct fixture through exec when it gets exactly the two words
    // -k and x, and otherwise exits with 3. The checker's status thus shows which words reached
    // the program. The single quotes keep a fixture path with spaces in one piece.
    const std::string program =
        scratch
            .file("args.sh",
                  "#!/bin/sh\nif [ \"$#\" -eq 2 ] && [ \"$1\" = -k ] && [ \"$2\" = x ]; then exec '" +
                      correctFixture() + "'; fi\nexit 3\n",
                  kExecutable)
            .string();
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    // In the first row "--" ends the checker's options and is not passed on: the script counts two
    // words and agrees, status 0. With "x" alone it counts one word and exits with 3, so the check
    // finds a difference, status 1. In the last row nothing marks -k as the program's, which is a
    // usage error, status 2.
    const Case cases[] = {
        {{program, "--", "-k", "x"}, 0},
        {{"--", program, "-k", "x"}, 0},
        {{program, "x"}, 1},  // a plain word is the program's: here the wrong ones
        {{program, "-k", "x"}, 2},
    };
    for (const Case& c : cases) {
        const testutil::RunResult r = check(quick(scratch, c.words));
        EXPECT_EQ(r.status, c.status) << c.words.size() << " words\n" << r.out << r.err;
    }
}

TEST(Usage, AScriptWithoutInterpreterLineIsNamedSo) {
    testutil::TempFolder scratch;
    // The file is executable but its first line is a plain command, so the kernel has no
    // interpreter to start it with. The message has to name that cause and not just a failed
    // start.
    const std::string script = scratch.file("solve", "cat\n", kExecutable).string();
    const testutil::RunResult r = check(quick(scratch, {script}));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "cannot run '" + script + "': it has no '#!' line")) << r.err;
}

TEST(Explain, SeveralFilesEachJudgedAndTheWorstStatus) {
    testutil::TempFolder scratch;
    const auto input = [&scratch](const char* name, const char* text) {
        return scratch.file(name, text, kPlain).string();
    };
    const std::string accepted = input("accepted", "2 1 1 2 * 1 3 1 2 3\n");
    const std::string zero = input("zero", "0 0\n");
    const std::string rejected = input("rejected", "1 1 5 +\n");
    const std::string mixedSigns = input("mixed", "-1 4\n");
    const std::string wide = input("wide", "1 1 99999999999\n");
    const std::string folder = scratch.folder("folder").string();
    const std::string missing = (scratch.path() / "missing").string();
    // A FIFO that nothing writes to, and a sparse file a byte past 1 GiB.
    const std::string fifo = (scratch.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = input("sparse", "");
    fs::resize_file(sparse, (std::uintmax_t{1} << 30) + 1);
    struct Case {
        std::vector<std::string> files;
        std::string input;
        int status;
        std::vector<std::string> said;  // on standard output and standard error
    };
    const Case cases[] = {
        {{accepted},
         "",
         0,
         {accepted + ": the reference accepts it: two matrices, one term: 2 x 1 * 1 x 3, result 2 x 3"}},
        {{zero},
         "",
         0,
         {zero + ": the reference accepts it: one matrix, one term: 0 x 0, result 0 x 0",
          zero + ": outside the homework's rules: matrix 1 is 0 x 0"}},
        {{accepted, rejected},
         "",
         1,
         {accepted + ": the reference accepts it",
          rejected + ": the reference rejects it (status 100): line 1: the input ends after the operator '+'"}},
        {{mixedSigns},
         "",
         1,
         {mixedSigns + ": the reference ends with status 255", "outside the homework's rules: matrix 1 is -1 x 4"}},
        {{wide}, "", 1, {"outside the 32-bit range", wide + ": outside the homework's rules: a number is beyond"}},
        {{folder, rejected, missing},
         "",
         2,
         {"cannot read " + folder + ": it is a folder", rejected + ": the reference rejects it",
          "cannot read " + missing + ": no such file"}},
        {{"-", accepted}, "1 1 7\n", 0, {"standard input: the reference accepts it: one matrix, one term: 1 x 1"}},
        // What is no file, or more than an input may be, is refused at once.
        {{"/dev/zero", accepted}, "", 2, {"cannot read /dev/zero: it is a character device, not a file", accepted}},
        {{fifo}, "", 2, {"cannot read " + fifo + ": it is a FIFO (named pipe), not a file"}},
        {{sparse}, "", 2, {"cannot read " + sparse + ": it is larger than 1 GiB (1024.0 MiB)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-e"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const testutil::RunResult r = check(args, c.input);
        EXPECT_EQ(r.status, c.status) << c.files[0] << "\n" << r.out << r.err;
        for (const std::string& part : c.said) EXPECT_TRUE(has(r.out + r.err, part)) << part << "\n" << r.out << r.err;
    }
}

// The compiled program's path, from the line that announces the check.
std::string checkedProgram(const std::string& out) {
    // "Checking " has 9 characters. For "Checking /tmp/a/b on ..." the first " on " is at 17, so
    // 17 - 9 = 8 characters are taken, which is "/tmp/a/b". Output with another start gives an
    // empty string, which the caller must rule out.
    const std::string lead = "Checking ";
    if (out.rfind(lead, 0) != 0) return "";
    return out.substr(lead.size(), out.find(" on ") - lead.size());
}

TEST(CSource, IsCompiledCheckedAndRemoved) {
    testutil::TempFolder scratch;
    // This -f comes after the one from quick and adds the bad-input family, so the compiled
    // solution is also run on input it has to refuse.
    const testutil::RunResult r = check(quick(scratch, {"-f", "mandatory,bad-input", SOLUTION_SOURCE}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(
        has(r.err, "qelmora5-hw05-check: compiled " SOLUTION_SOURCE ": cc -std=c99 -Wall -Wextra -pedantic -O2"))
        << r.err;
    const std::string program = checkedProgram(r.out);
    // An empty path has an empty parent, and that does not exist either, so without this stop the
    // last check would pass without having looked at a folder.
    ASSERT_NE(program, "") << r.out;
    EXPECT_NE(program, SOLUTION_SOURCE);
    // The parent is checked, not just the file: the folder made for the compiled program has to go
    // as well.
    EXPECT_FALSE(fs::exists(fs::path(program).parent_path())) << program;
}

// -M needs valgrind: without it on the PATH, a usage error that names the
// package; with it, a C source is built with debug information for it.
TEST(CSource, MemcheckNeedsValgrindAndBuildsWithDebugInformation) {
    testutil::TempFolder scratch;
    const std::vector<std::string> args = quick(scratch, {"-M", SOLUTION_SOURCE});
    const char* path = std::getenv("PATH");
    // Copied into a string before setenv runs, because changing the variable may invalidate the
    // pointer that getenv returned.
    const std::string kept = path != nullptr ? path : "/usr/bin:/bin";
    // The folder does not exist, so a search of the PATH finds no valgrind, even on a machine that
    // has it. The value is put back before the first check, so the second run and later tests see
    // the real PATH.
    setenv("PATH", (scratch.path() / "nothing").c_str(), 1);
    const testutil::RunResult none = check(args);
    setenv("PATH", kept.c_str(), 1);
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(has(none.err, "qelmora5-hw05-check: -M needs valgrind: apt-get install valgrind\n")) << none.err;
    EXPECT_EQ(none.out, "");

    const testutil::RunResult r = check(args);
    // On a machine without valgrind the test ends here as skipped; the part about the missing tool
    // has been checked by then.
    if (has(r.err, "-M needs valgrind")) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // -g and -O1 stand where the ordinary build has -O2, compared in IsCompiledCheckedAndRemoved.
    EXPECT_TRUE(has(r.err, ": cc -std=c99 -Wall -Wextra -pedantic -g -O1 -o ")) << r.err;
    EXPECT_TRUE(has(r.out, "memcheck: 1 run of a sample of 1")) << r.out;
}

// -A where the compiler cannot build with the sanitizers (its runtime
// missing): a usage error that says so, after what the compiler said, and
// nothing runs.
TEST(CSource, SanitizersThatCannotBeBuiltAreAUsageError) {
    testutil::TempFolder scratch;
    const std::string compiler =
        scratch
            .file("cc-without-asan",
                  "#!/bin/sh\nfor a; do case \"$a\" in -fsanitize=*) echo 'cannot find -lasan' >&2; exit 1;; esac; "
                  "done\nexec cc \"$@\"\n",
                  kExecutable)
            .string();
    // Declared after the compiler path and destroyed before it, so CC is unset first.
    const Environment cc("CC", compiler.c_str());
    const testutil::RunResult r = check(quick(scratch, {"-A", SOLUTION_SOURCE}));
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "cannot find -lasan")) << r.err;
    EXPECT_TRUE(has(r.err, "qelmora5-hw05-check: -A cannot build " SOLUTION_SOURCE " with the sanitizers")) << r.err;
    // Empty standard output shows that no check was announced, so the source was not quietly built
    // without the sanitizers instead.
    EXPECT_EQ(r.out, "");
}

TEST(CSource, WhatTheCompilerSaysAndWhatFollows) {
    testutil::TempFolder scratch;
    // Names without a folder, as a student types them in the folder of the
    // source.
    const fs::path cwd = fs::current_path();
    fs::current_path(scratch.path());
    const std::string broken = "broken.c";
    const std::string warns = "warns.c";
    // A name a shell would take apart, and that looks like an option.
    const std::string odd = "-odd $(touch made).c";
    scratch.file(broken, "int main(void) { return missing; }\n", kPlain);
    scratch.file(warns, "int main(void) { int unused; return 3; }\n", kPlain);
    scratch.file(odd, "int main(void) { return 3; }\n", kPlain);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* compiler;  // CC, or null for the default
        const char* flags;     // CFLAGS, or null for the default
        int status;
        std::vector<std::string> said;
        const char* tmpdir = nullptr;  // TMPDIR, or null for the test's own
    };
    const std::string makesNothing = scratch.file("makes-nothing", "#!/bin/sh\nexit 0\n", kExecutable).string();
    const Case cases[] = {
        {"broken", {broken}, nullptr, nullptr, 2, {broken + " does not compile", "missing", "ended with status"}},
        {"warnings shown, wrong answers found",
         {warns},
         nullptr,
         nullptr,
         1,
         {"compiled " + warns, "unused", "/d/warns < "}},
        {"CFLAGS", {warns}, nullptr, "-Werror -Wall", 2, {"does not compile", "-Werror -Wall -o"}},
        {"CC", {warns}, "/no/such/cc", nullptr, 2, {"cannot run the compiler '/no/such/cc'"}},
        {"a name to quote", {"--", odd}, nullptr, nullptr, 1, {"compiled " + odd}},
        {"a compiler that makes no program",
         {warns},
         makesNothing.c_str(),
         nullptr,
         2,
         {"the compiler ended with status 0 but made no program"}},
        {"TMPDIR not there",
         {warns},
         nullptr,
         nullptr,
         2,
         {"no temporary folder to compile it in: TMPDIR is "},
         "/no/such"},
        {"TMPDIR empty: /tmp", {warns}, nullptr, nullptr, 1, {"compiled " + warns}, ""},
    };
    for (const Case& c : cases) {
        std::optional<Environment> compiler;
        std::optional<Environment> flags;
        std::optional<Environment> tmpdir;
        if (c.compiler != nullptr) compiler.emplace("CC", c.compiler);
        if (c.flags != nullptr) flags.emplace("CFLAGS", c.flags);
        if (c.tmpdir != nullptr) tmpdir.emplace("TMPDIR", c.tmpdir);
        const testutil::RunResult r = check(quick(scratch, c.args));
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        for (const std::string& part : c.said) {
            EXPECT_TRUE(has(r.out + r.err, part)) << c.what << ": " << part << "\n" << r.out << r.err;
        }
        if (c.status == 2) {
            EXPECT_EQ(r.out, "") << c.what;
        }
        // The build is gone with the checker, its copy saved with the case:
        // the command to reproduce it runs that copy.
        if (c.status == 1) {
            const std::size_t at = r.out.find("  reproduce: ");
            ASSERT_NE(at, std::string::npos) << r.out;
            const std::string command = r.out.substr(at + 13, r.out.find('\n', at) - at - 13);
            EXPECT_EQ(testutil::runProgram("/bin/sh", {"sh", "-c", command}, "").status, 3) << command;
        }
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "made"));
    fs::current_path(cwd);
}

// Whether valgrind is on the PATH.
bool haveValgrind() {
    const char* path = std::getenv("PATH");
    for (std::string rest = path != nullptr ? path : ""; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        if (access((rest.substr(0, colon) + "/valgrind").c_str(), X_OK) == 0) return true;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

// A signal that ends the checker while the compiled program runs (Ctrl-C,
// SIGUSR1, SIGALRM, SIGTERM; under -M while memcheck runs it on the
// sample): the checker ends by it, and so do the program and every
// temporary folder the checker made (the compiled program's, the memory
// tool's reports).
TEST(CSource, ASignalThatEndsTheCheckerRemovesItsTemporaryFolders) {
    struct Row {
        const char* name;
        int signal;
        bool memcheck;
    };
    const Row rows[] = {{"Ctrl-C", SIGINT, false},
                        {"SIGUSR1", SIGUSR1, false},
                        {"SIGALRM", SIGALRM, false},
                        {"SIGTERM", SIGTERM, false},
                        {"Ctrl-C during the sample of -M", SIGINT, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.memcheck && !haveValgrind()) {
            std::printf("[  SKIP    ] %s: no valgrind on the PATH\n", row.name);
            continue;
        }
        testutil::TempFolder scratch;
        const fs::path temporary = scratch.folder("tmp");
        const std::string pidFile = (scratch.path() / "pid").string();
        // It answers the input below as the reference does, and waits where
        // it should: always, or under memcheck alone (whose preloaded
        // libraries it sees), so that the plain run agrees and the sample runs.
        const std::string source =
            scratch
                .file("waits.c",
                      "#define _POSIX_C_SOURCE 200809L\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
                      "#include <unistd.h>\n"
                      "int main(void) {\n"
                      "    const char *preload = getenv(\"LD_PRELOAD\");\n"
                      "    if (" +
                          std::string(row.memcheck ? "preload != NULL && strstr(preload, \"vgpreload\") != NULL"
                                                   : "preload != NULL || preload == NULL") +
                          ") {\n"
                          "        FILE *f = fopen(\"" +
                          pidFile +
                          "\", \"w\");\n        fprintf(f, \"%d\\n\", (int)getpid());\n        fclose(f);\n"
                          "        sleep(600);\n    }\n    fputs(\"1 1\\n5\\n\", stdout);\n    return 0;\n}\n",
                      kPlain)
                .string();
        const std::string input = scratch.file("in.txt", "1 1\n5\n", kPlain).string();
        const std::string tmpdir = "TMPDIR=" + temporary.string();
        const pid_t checker = fork();
        ASSERT_GE(checker, 0);
        if (checker == 0) {
            putenv(const_cast<char*>(tmpdir.c_str()));
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            // As a shell starts a command: every signal at its default.
            for (const int signal : {SIGINT, SIGUSR1, SIGALRM, SIGTERM}) std::signal(signal, SIG_DFL);
            execl(GENREF_CHECKER, "qelmora5-hw05-check", "-i", input.c_str(), "-t", "600", row.memcheck ? "-M" : "-k",
                  source.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The program writes its pid once it runs; the test's timeout bounds the wait.
        pid_t program = 0;
        while (program == 0) {
            std::ifstream file(pidFile);
            if (!(file >> program)) {
                program = 0;
                usleep(10000);
            }
        }
        EXPECT_FALSE(fs::is_empty(temporary));
        kill(checker, row.signal);
        int status = 0;
        waitpid(checker, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status;
        EXPECT_TRUE(fs::is_empty(temporary)) << fs::directory_iterator(temporary)->path();
        while (!testutil::processGone(program)) usleep(10000);
    }
}

// What the checker cannot write on standard output (a full disk here) is
// its failure, said on standard error, whatever it was doing.
TEST(Usage, AReportThatCannotBeWrittenIsAFailure) {
    testutil::TempFolder scratch;
    const std::string input = scratch.file("in.txt", "1 1\n5\n", kPlain).string();
    const std::vector<std::vector<std::string>> rows = {
        {"-h"}, {"--version"}, {"-l"}, {"-e", input}, quick(scratch, {correctFixture()})};
    for (const std::vector<std::string>& args : rows) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), "qelmora5-hw05-check");
        const testutil::RunResult r = testutil::runProgram(GENREF_CHECKER, argv, "", testutil::StdoutMode::DevFull);
        EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "could not write to standard output: no space left on device\n")) << r.err;
        EXPECT_EQ(r.err.find("could not write"), r.err.rfind("could not write")) << "said once\n" << r.err;
    }
}

}  // namespace
