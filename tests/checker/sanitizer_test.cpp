// The sanitizers' reports read into memory faults, and the checker's -A seen
// from outside: the C fixture built with each memory fault, whose output is
// right, caught in the sanitizer build with a small case, its kind and the
// line of the source; a correct solution passes; a signed overflow is
// undefined behaviour.
#include "checker/judge/sanitizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "checker/run/plan.h"
#include "checker/run/sample.h"
#include "memory_fixtures.h"
#include "memory_marks.h"
#include "run_program.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using genref::checker::describeFirstFault;
using genref::checker::MemoryFault;
using genref::checker::MemoryFaultKind;
using genref::checker::parseSanitizerReport;
using genref::checker::SanitizerReport;
using genref::checker::showsSameFault;

// --- Reading the reports ------------------------------------------------------

// Reports as gcc's and clang's runtimes write them with the checker's
// settings (shortened), one fault each, and what must be read from them.
struct ReportCase {
    const char* name;
    const char* text;
    MemoryFaultKind kind;
    // The size the report itself gives: the access for an overflow (READ of size 4 gives 4), the
    // region for the double free (4), the sum of the blocks for a leak (16), and 0 where no size
    // is named.
    uint64_t bytes;
    // The file keeps its whole path but loses the column, so clang's "/src/a.c:9:12" is expected
    // as "/src/a.c:9". With no stack there is no function either, and the string begins with a
    // blank.
    const char* innermost;  // "function file:line" of the first frame kept
    // Here the path is cut to the file's name, as in "(solution.c:217)", unlike in `innermost`.
    const char* shown;      // a part of describeFirstFault's lines
};

// The order counts: the test of several faults takes entries 0, 6 and 7 by index (the heap read,
// the direct leak, the signed overflow), so a new case belongs at the end. In the entries whose
// first frame is the runtime's own, such as free or operator delete, the expected innermost frame
// is the program's one after it.
const ReportCase kReports[] = {
    {"gcc_heap_read",
     "=================================================================\n"
     "==3456==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000020 at pc 0x5652ba035ad5 bp "
     "0x7ffe5aec1b20 sp 0x7ffe5aec1b18\n"
     "READ of size 4 at 0x602000000020 thread T0\n"
     "    #0 0x5652ba035ad4 in print /src/solution.c:385 (/tmp/p/solution+0x3ad4)\n"
     "    #1 0x5652ba035ad4 in main /src/solution.c:527 (/tmp/p/solution+0x3ad4)\n"
     "    #2 0x7fb938245249 in __libc_start_call_main ../sysdeps/nptl/libc_start_call_main.h:58 "
     "(/lib/x86_64-linux-gnu/libc.so.6+0x27249)\n"
     "\n"
     "0x602000000020 is located 0 bytes to the right of 16-byte region [0x602000000010,0x602000000020)\n"
     "allocated by thread T0 here:\n"
     "    #0 0x7fb938cb89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69 "
     "(/lib/x86_64-linux-gnu/libasan.so.8+0xb89cf)\n"
     "    #1 0x5652ba0344e1 in new_values /src/solution.c:217 (/tmp/p/solution+0x24e1)\n"
     "\n"
     "SUMMARY: AddressSanitizer: heap-buffer-overflow /src/solution.c:385 in print\n"
     "Shadow bytes around the buggy address:\n"
     "  0x0c047fff7fb0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
     MemoryFaultKind::InvalidRead, 4, "print /src/solution.c:385",
     "0 bytes to the right of 16-byte region, allocated at: new_values (solution.c:217)"},
    {"clang_stack_write_in_runtimes_own_format",
     "==7==ERROR: AddressSanitizer: stack-buffer-overflow on address 0x7ffd1 at pc 0x4f bp 0x7f sp 0x7e\n"
     "WRITE of size 8 at 0x7ffd1 thread T0\n"
     "    #0 0x4f5d in fill /src/a.c:9:12\n"
     "    #1 0x4f9e in main /src/a.c:15:5\n"
     "Address 0x7ffd1 is located in stack of thread T0 at offset 48 in frame\n"
     "    #0 0x4f00 in main /src/a.c:12\n"
     "  This frame has 1 object(s):\n"
     "    [32, 48) 'row' (line 13) <== Memory access at offset 48 overflows this variable\n"
     "SUMMARY: AddressSanitizer: stack-buffer-overflow /src/a.c:9:12 in fill\n",
     MemoryFaultKind::InvalidWrite, 8, "fill /src/a.c:9", "(stack-buffer-overflow)"},
    {"clang_double_free_from_a_static_runtime",
     "==4277==ERROR: AddressSanitizer: attempting double-free on 0x602000000090 in thread T0:\n"
     "    #0 0x563d109abed2 in free <null>:0 (/tmp/p/solution+0xa3ed2)\n"
     "    #1 0x563d109e77f6 in main /src/solution.c:528 (/tmp/p/solution+0xdf7f6)\n"
     "\n"
     "0x602000000090 is located 0 bytes inside of 4-byte region [0x602000000090,0x602000000094)\n"
     "freed by thread T0 here:\n"
     "    #0 0x563d109abed2 in free <null>:0 (/tmp/p/solution+0xa3ed2)\n"
     "    #1 0x563d109e77ee in print /src/solution.c:405 (/tmp/p/solution+0xdf7ee)\n"
     "\n"
     "previously allocated by thread T0 here:\n"
     "    #0 0x563d109ac17e in __interceptor_malloc <null>:0 (/tmp/p/solution+0xa417e)\n"
     "    #1 0x563d109e7b76 in new_values /src/solution.c:217 (/tmp/p/solution+0xdfb76)\n"
     "SUMMARY: AddressSanitizer: double-free (/tmp/p/solution+0xa3ed2) in free\n",
     MemoryFaultKind::InvalidFree, 4, "main /src/solution.c:528", "freed at: print (solution.c:405)"},
    {"bad_free",
     "==9==ERROR: AddressSanitizer: attempting free on address which was not malloc()-ed: 0x7ffc in thread T0\n"
     "    #0 0x7f in __interceptor_free (/lib/x86_64-linux-gnu/libasan.so.8+0xb76a8)\n"
     "    #1 0x55 in main /src/b.c:4 (/tmp/b+0x1155)\n",
     MemoryFaultKind::InvalidFree, 0, "main /src/b.c:4", "an invalid free"},
    {"alloc_dealloc_mismatch",
     "==9==ERROR: AddressSanitizer: alloc-dealloc-mismatch (malloc vs operator delete) on 0x6020\n"
     "    #0 0x7f in operator delete(void*) <null>:0 (/lib/x86_64-linux-gnu/libasan.so.8+0xb8cc8)\n"
     "    #1 0x55 in main /src/m.cpp:6 (/tmp/m+0x1166)\n",
     MemoryFaultKind::MismatchedFree, 0, "main /src/m.cpp:6", "a mismatched free"},
    {"segv_is_another_error_in_asans_words",
     "==9==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000 (pc 0x55 bp 0x7f sp 0x7e T0)\n"
     "==9==The signal is caused by a READ memory access.\n"
     "    #0 0x55 in main /src/s.c:3 (/tmp/s+0x1155)\n",
     MemoryFaultKind::Other, 0, "main /src/s.c:3", "sEGV on unknown address, at:"},
    {"direct_leak",
     "==3450==ERROR: LeakSanitizer: detected memory leaks\n"
     "\n"
     "Direct leak of 16 byte(s) in 2 object(s) allocated from:\n"
     "    #0 0x7f18372b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69 "
     "(/lib/x86_64-linux-gnu/libasan.so.8+0xb89cf)\n"
     "    #1 0x55bbc63170ab in new_values /src/solution.c:217 (/tmp/p/solution+0x40ab)\n"
     "    #2 0x55bbc63170ab in multiply /src/solution.c:267 (/tmp/p/solution+0x40ab)\n"
     "\n"
     "SUMMARY: AddressSanitizer: 16 byte(s) leaked in 2 allocation(s).\n",
     MemoryFaultKind::DefinitelyLost, 16, "new_values /src/solution.c:217",
     "a leak of 16 bytes in 2 blocks (definitely lost), allocated at:"},
    {"undefined_behaviour_on_standard_error_among_the_programs_lines",
     "1 1\n"
     "/src/solution.c:164:14: runtime error: signed integer overflow: 2147483647 * 4611686014132420609 cannot be "
     "represented in type 'long long int'\n"
     "    #0 0x555dce3fbc5e in mul /src/solution.c:164 (/tmp/p/solution+0x3c5e)\n"
     "    #1 0x555dce3fbc5e in multiply /src/solution.c:277 (/tmp/p/solution+0x3c5e)\n"
     "Error: Chybny vstup!\n",
     MemoryFaultKind::UndefinedBehaviour, 0, "mul /src/solution.c:164",
     "undefined behaviour: signed integer overflow: 2147483647 * 4611686014132420609"},
    {"undefined_behaviour_without_a_stack",
     "/src/solution.c:99:7: runtime error: shift exponent 32 is too large for 32-bit type 'int'\n",
     MemoryFaultKind::UndefinedBehaviour, 0, " /src/solution.c:99", "(solution.c:99)"},
};

// Each line keeps its end, so a part looked for in the result matches only if it stands whole
// within a single line of the description.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(SanitizerReport, EachReportReadAsItsKindWithItsSizeAndTheProgramsFrames) {
    for (const ReportCase& c : kReports) {
        SCOPED_TRACE(c.name);
        const SanitizerReport r = parseSanitizerReport(c.text);
        // One report may hold several stacks, such as the access and the allocation of the heap
        // read, and still has to count as one fault. It is an ASSERT because front() below needs
        // an element.
        ASSERT_EQ(r.faults.size(), 1U);
        const MemoryFault& f = r.faults.front();
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.bytes, c.bytes);
        ASSERT_FALSE(f.stack.empty());
        const auto& top = f.stack.front();
        // Puts the frame together in the form of the table, for example "fill" + " " + "/src/a.c"
        // + ":" + "9".
        EXPECT_EQ(top.function + " " + top.file + ":" + std::to_string(top.line), c.innermost);
        const std::string shown = joined(describeFirstFault(r.faults));
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        // Every report in the table gives a source line for the program's frame, so advice to
        // compile with -g would be wrong in each, even where the runtime's frames read <null>:0.
        EXPECT_EQ(shown.find("compile with -g"), std::string::npos) << shown;
    }
}

// Errors in the order met, then the leaks, definite before indirect; a
// failed leak check said so; shrinking's comparison on the frames read.
TEST(SanitizerReport, SeveralFaultsInOrderOfSeriousness) {
    // The leaks are put first in the text and the overflow after them, so the order expected below
    // cannot come from the order of reading alone. The first leak's SUMMARY line stands before the
    // indirect leak, so reading must go on past it.
    const std::string text = std::string(kReports[6].text) +
                             "Indirect leak of 8 byte(s) in 1 object(s) allocated from:\n"
                             "    #0 0x7f in __interceptor_malloc (/lib/x86_64-linux-gnu/libasan.so.8+0xb89cf)\n"
                             "    #1 0x55 in copy /src/solution.c:300 (/tmp/p/solution+0x1300)\n" +
                             kReports[7].text + "==5==LeakSanitizer has encountered a fatal error.\n";
    const SanitizerReport r = parseSanitizerReport(text);
    // Three and no more: neither the program's own lines around the overflow nor the line on the
    // fatal error is a fault. The latter only sets leakCheckFailed.
    ASSERT_EQ(r.faults.size(), 3U);
    EXPECT_EQ(r.faults[0].kind, MemoryFaultKind::UndefinedBehaviour);
    EXPECT_EQ(r.faults[1].kind, MemoryFaultKind::DefinitelyLost);
    EXPECT_EQ(r.faults[2].kind, MemoryFaultKind::IndirectlyLost);
    EXPECT_EQ(r.faults[2].blocks, 1U);
    EXPECT_TRUE(r.leakCheckFailed);
    // Leaks that were found are no failure of the check: the same leak without the fatal line
    // leaves the flag unset.
    EXPECT_FALSE(parseSanitizerReport(kReports[6].text).leakCheckFailed);

    // The same leak from a smaller input (fewer bytes) is the same fault; an
    // overflow elsewhere is not.
    const SanitizerReport smaller = parseSanitizerReport(
        "Direct leak of 4 byte(s) in 1 object(s) allocated from:\n"
        "    #0 0x7f in malloc <null>:0 (/tmp/p/solution+0xa417e)\n"
        "    #1 0x55 in new_values /src/solution.c:217:18 (/tmp/p/solution+0x40ab)\n");
    // Besides having 4 bytes instead of 16, the smaller report names a column and lacks the frame
    // of multiply. Neither may make it another fault, or shrinking would turn down good smaller
    // cases.
    EXPECT_TRUE(showsSameFault(parseSanitizerReport(kReports[6].text).faults, smaller.faults));
    // Both reports hold new_values at solution.c:217, but for the heap read that is only where the
    // block was allocated; a shared place of allocation is not enough.
    EXPECT_FALSE(showsSameFault(parseSanitizerReport(kReports[0].text).faults, smaller.faults));
    // A line that begins like a frame, with no error announced before it, must not start a fault:
    // a program may print such text itself.
    EXPECT_TRUE(parseSanitizerReport("Error: Chybny vstup!\n    #0 looks like a frame\n").faults.empty());
}

// --- -A from outside ------------------------------------------------------------

std::string readFile(const fs::path& p) {
    // A file that is missing or cannot be opened reads as an empty string, so the checks on its
    // contents fail in the test instead of throwing here.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The line of solution.c that a comment "sanitizers: FAULT" marks, or 0.
uint64_t sanitizerMark(const std::string& fault) {
    std::ifstream source(kMemoryFixtureSource);
    std::string text;
    // Counts from 1, as compilers number lines, so that the result can be compared with the line
    // in a report.
    for (uint64_t line = 1; std::getline(source, text); ++line) {
        if (text.find("/* sanitizers: " + fault + " */") != std::string::npos) return line;
    }
    // Also the result when the source cannot be opened. No source line has this number, so a lost
    // mark shows up as a failed search for "(solution.c:0)".
    return 0;
}

// Runs the real checker on the C fixture. SetUp first proves that the compiler can link with the
// sanitizers, check() then runs the checker with its saves under scratch_, and folderOf() finds a
// save of that run; it has nothing to find before check().
class SanitizerMode : public ::testing::Test {
protected:
    void SetUp() override {
        // Where the compiler cannot build and link with the sanitizers, -A
        // cannot run (its own test of that is in usage_test).
        const char* cc = std::getenv("CC");
        const fs::path probe = scratch_.path() / "probe";
        // env looks the compiler up in PATH, as runProgram is given a full path. The source comes
        // from standard input ("-"), which has no file extension, hence "-x c".
        const testutil::RunResult r =
            testutil::runProgram("/usr/bin/env",
                                 {"env", cc != nullptr && *cc != '\0' ? cc : "cc", "-fsanitize=address,undefined", "-x",
                                  "c", "-o", probe.string(), "-"},
                                 "int main(void) { return 0; }\n");
        // The status alone is not trusted: the linked file must exist too. A skip in SetUp keeps
        // the test's body from running.
        if (r.status != 0 || !fs::exists(probe)) {
            GTEST_SKIP() << "the C compiler cannot link with -fsanitize=address,undefined: " << r.err;
        }
    }

    // The C fixture with FAULT, a few instances, a time limit no machine
    // reaches, and no limit of shrinking but its count of tries.
    testutil::RunResult check(const std::string& fault, const std::vector<std::string>& options) {
        // The fault is chosen when the checker compiles the fixture, so CFLAGS must be set before
        // it starts. The environment belongs to the whole process: two calls must not overlap in
        // threads, and it is unset afterwards so that later tests do not inherit the fault.
        setenv("CFLAGS", ("-std=c99 -DFAULT=" + fault).c_str(), 1);
        std::vector<std::string> args = {
            "qelmora5-hw05-check", "-S1", "-j4", "-t1000000", "-T100000", "-d", (scratch_.path() / "saved").string()};
        // The caller's options go after the common ones, and the source goes last, as the program
        // to check.
        args.insert(args.end(), options.begin(), options.end());
        args.emplace_back(kMemoryFixtureSource);
        testutil::RunResult r = testutil::runProgram(GENREF_CHECKER, args, "");
        unsetenv("CFLAGS");
        return r;
    }

    // The folder NN-sanitizers-KIND of a -k run.
    fs::path folderOf(const std::string& kind) const {
        // "definitely lost" becomes "sanitizers-definitely-lost", the form of the name after its
        // number.
        std::string name = "sanitizers-" + kind;
        for (char& ch : name) ch = ch == ' ' ? '-' : ch;
        // With an error_code, a folder that was never made gives an empty iteration instead of an
        // exception, and the caller gets the empty path to assert on.
        std::error_code error;
        for (const fs::directory_entry& e : fs::directory_iterator(scratch_.path() / "saved", error)) {
            const std::string found = e.path().filename().string();
            // Drops the two digits and the dash: "01-sanitizers-invalid-read" is compared from its
            // fourth character. The test of the size comes first because substr(3) throws on a
            // shorter name.
            if (found.size() > 3 && found.substr(3) == name) return e.path();
        }
        return {};
    }

    // googletest builds a new fixture object for each test, so the saves of one fault are never
    // found by the test of another.
    testutil::TempFolder scratch_;
};

struct FaultCase {
    const char* fault;
    const char* kind;   // as the report names it
    uint64_t line;      // of solution.c that the report names
    const char* input;  // the one input checked, or null for 10 mandatory instances
};

// Takes SetUp from SanitizerMode, so these cases are skipped as well where the sanitizers cannot
// be linked.
class SanitizerModeFaults : public SanitizerMode, public ::testing::WithParamInterface<FaultCase> {};

// With -k the sample runs whatever the plain runs gave: each kind has a
// folder of its own, and --json lists it.
TEST_P(SanitizerModeFaults, CaughtWithASmallCaseAtItsLine) {
    const FaultCase& c = GetParam();
    const std::string json = (scratch_.path() / "run.json").string();
    std::vector<std::string> options = {"-A", "-k", "--json", json, "-f", "mandatory", "-n", "10"};
    if (c.input != nullptr) {
        // Keeps "-A", "-k", "--json" and its path, the first four of the eight, and drops the
        // choice of family and count, which -i replaces. The order of the list above must stay as
        // it is for this.
        options.resize(4);
        options.insert(options.end(), {"-i", scratch_.file("input.txt", c.input, fs::perms::owner_read).string()});
    }
    const testutil::RunResult r = check(c.fault, options);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::string heading = "Under the sanitizers, found on ";
    const std::string kind = ": " + std::string(c.kind) + "\n";
    // If the heading is missing, the inner find gives npos, and a search from npos finds nothing,
    // so the one assertion below covers both the heading and the kind.
    const std::size_t at = r.out.find(kind, r.out.find(heading));
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = "(solution.c:" + std::to_string(c.line) + ")";
    // Searched from the kind onwards, so that an earlier mention of the line does not count.
    EXPECT_NE(r.out.find(line, at), std::string::npos) << r.out;
    const fs::path folder = folderOf(c.kind);
    ASSERT_FALSE(folder.empty()) << r.out;
    const std::string instance = readFile(folder / "instance.txt");
    EXPECT_FALSE(instance.empty());
    // Shows that the saved case is small. The input given for no_wrap already fits: three matrices
    // of 15 bytes and two operators of 2 make 49.
    EXPECT_LE(instance.size(), 64U) << instance;
    const std::string place = "solution.c:" + std::to_string(c.line);
    // The log is searched for the place without parentheses, since the runtimes write
    // "/path/solution.c:385"; the description in sanitizers.txt has the checker's form,
    // "(solution.c:385)".
    EXPECT_NE(readFile(folder / "sanitizers.log").find(place), std::string::npos);
    EXPECT_NE(readFile(folder / "sanitizers.txt").find(line), std::string::npos);
    const std::string summary = readFile(json);
    const std::string runs = c.input != nullptr ? "1" : "10";
    EXPECT_NE(summary.find("{\"tool\": \"sanitizers\", \"sample\": " + runs + ", \"runs\": " + runs), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("{\"kind\": \"" + std::string(c.kind) + "\""), std::string::npos) << summary;
    EXPECT_NE(summary.find(folder.string()), std::string::npos) << summary;
}

// The lines are read from marks in the fixture's source when the test program starts, so an edit
// that moves the code needs no change of numbers here.
const FaultCase kFaults[] = {
    {"leak", "definitely lost", markedLine("leak"), nullptr},
    {"read_past_end", "invalid read", markedLine("read_past_end"), nullptr},
    {"write_past_end", "invalid write", markedLine("write_past_end"), nullptr},
    {"double_free", "invalid free", markedLine("double_free"), nullptr},
    // A product of three factors of 2^31 - 1 in long long.
    {"no_wrap", "undefined behaviour", sanitizerMark("no_wrap"),
     "1 1\n2147483647\n*\n1 1\n2147483647\n*\n1 1\n2147483647\n"},
};
// The fault's name becomes part of the test's name, where googletest takes only letters, digits
// and underscores. The same string is the value of -DFAULT, so it must suit both.
INSTANTIATE_TEST_SUITE_P(Fixtures, SanitizerModeFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.fault); });

// With -M too (where valgrind is), both tools run the same sample.
TEST_F(SanitizerMode, CorrectSolutionPasses) {
    const bool valgrind = !genref::checker::findValgrind().path.empty();
    std::vector<std::string> options = {"-f", "mandatory", "-n", "10", "-A"};
    // Asked for only where valgrind was found, so that the test still covers -A on a machine
    // without it.
    if (valgrind) options.emplace_back("-M");
    const testutil::RunResult r = check("correct", options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("sanitizers: 10 runs of a sample of 10"), std::string::npos) << r.out;
    if (valgrind) {
        EXPECT_NE(r.out.find("memcheck: 10 runs of a sample of 10"), std::string::npos) << r.out;
    }
    // The heading of a fault begins with this word, so its absence says that no fault was
    // reported, in addition to the status 0.
    EXPECT_EQ(r.out.find("Under "), std::string::npos) << r.out;
}

// The sample: up to 30 of each small family, and a few medium instances of
// the others, each where the plan's rounds put it.
TEST(MemorySample, SmallFamiliesAndAFewMediumInstancesOfTheOthers) {
    genref::checker::Options options;
    options.randomCount = 40;
    std::string error;
    const std::optional<genref::checker::Plan> plan = genref::checker::Plan::make(options, &error);
    ASSERT_TRUE(plan) << error;
    const std::vector<uint64_t> sample = genref::checker::memorySample(*plan, 7, 4);
    // The last argument, 4 or 1, must change neither the choice nor its order, as comparing
    // vectors compares both.
    EXPECT_EQ(sample, genref::checker::memorySample(*plan, 7, 1));
    std::map<std::string, uint64_t> small;
    std::map<std::string, uint64_t> medium;
    for (const uint64_t k : sample) {
        bool ok = false;
        // Given the same 7 as memorySample, so that the texts measured here belong to the sample
        // that was drawn.
        const genref::checker::Instance in = plan->instance(k, 7, &ok);
        ASSERT_TRUE(ok);
        ASSERT_LE(in.text.size(), 160U * 1024) << plan->label(k, in);
        // The limit belongs to the medium ones: a text of 4095 bytes counts as small, one of 4096
        // as medium. An entry appears in a map only once an instance is counted, or when [] reads
        // it below.
        ++(in.text.size() >= 4096 ? medium : small)[plan->sourceName(k)];
    }
    // A family that is absent reads as 0 through [], so the comparison fails rather than throws.
    EXPECT_EQ(small["mandatory"], 30U);
    // 39 of them, 4 medium: 30 chosen, and those medium ones not among them, 3 at most.
    EXPECT_GE(small["values"] + medium["values"], 30U);
    // The 30 chosen plus at most 3 medium ones added make 33. The sum is checked because this
    // family has instances on both sides of the limit.
    EXPECT_LE(small["values"] + medium["values"], 33U);
    EXPECT_EQ(small["layout"], 30U);
    // Uses count() because neither family may have even one small instance; both keys would exist
    // only if the loop had met one.
    EXPECT_EQ(small.count("sizes") + small.count("long"), 0U);
    EXPECT_EQ(medium["sizes"], 3U);
    EXPECT_EQ(medium["long"], 3U);
}

}  // namespace
