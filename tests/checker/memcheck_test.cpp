// Running solutions under valgrind's memcheck: finding valgrind, reading its
// XML report (whole, cut short, malformed), the program's own status, the
// comparison of faults for shrinking, and their description; then the C
// fixtures with memory faults, run under valgrind, each found as its kind at
// the line its source marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checker/judge/memcheck.h"
#include "memory_fixtures.h"
#include "memory_marks.h"
#include "runner/runner.h"
#include "temp_folder.h"

namespace {

using genref::checker::describeFirstFault;
using genref::checker::findValgrind;
using genref::checker::kMemcheckErrorStatus;
using genref::checker::memcheckCommand;
using genref::checker::MemcheckReport;
using genref::checker::MemoryFault;
using genref::checker::MemoryFaultKind;
using genref::checker::parseMemcheckReport;
using genref::checker::showsSameFault;
using genref::checker::StackFrame;
namespace runner = genref::runner;

// Builds one frame element as memcheck nests it in a stack. An empty file leaves out dir, file and
// line together, as for code built without debug information, and the line argument is then
// ignored. The function name goes in as it is, so a caller must pass it already escaped, as the
// std::vector frame of kReport does.
std::string frameXml(const std::string& fn, const std::string& obj, const std::string& file, int line) {
    std::string xml = "<frame><ip>0x1</ip><obj>" + obj + "</obj><fn>" + fn + "</fn>";
    if (!file.empty()) xml += "<dir>/src</dir><file>" + file + "</file><line>" + std::to_string(line) + "</line>";
    return xml + "</frame>\n";
}

// A frame of valgrind's replacement malloc, with neither file nor line. It must be defined above
// kReport: both are built at start-up, in the order they stand in this file.
const std::string kMalloc = frameXml("malloc", "/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so", "", 0);

// A report as memcheck writes one, in its order: an error met during the run,
// then the leak check with its loss records smallest first.
const std::string kReport = R"(<?xml version="1.0"?>
<valgrindoutput>
<protocolversion>4</protocolversion>
<protocoltool>memcheck</protocoltool>
<!-- a comment <error> inside -->
<args><argv><exe>./a.out</exe></argv></args>
<status><state>RUNNING</state></status>
<error>
  <unique>0x0</unique><tid>1</tid>
  <kind>InvalidRead</kind>
  <what>Invalid read of size 4</what>
  <stack>
)" + frameXml("print", "/tmp/a.out", "solution.c", 335) +
                            frameXml("main", "/tmp/a.out", "solution.c", 472) + R"(  </stack>
  <auxwhat>Address 0x4a43090 is 0 bytes after a block of size 16 alloc'd</auxwhat>
  <stack>
)" + kMalloc + frameXml("new_values", "/tmp/a.out", "solution.c", 188) +
                            frameXml("std::vector&lt;int&gt;::push&#95;back", "/tmp/a.out", "solution.c", 200) +
                            R"(  </stack>
</error>
<status><state>FINISHED</state></status>
<error>
  <kind>Leak_IndirectlyLost</kind>
  <xwhat><text>8 bytes in 1 blocks are indirectly lost</text><leakedbytes>8</leakedbytes><leakedblocks>1</leakedblocks></xwhat>
  <stack>
)" + kMalloc + frameXml("add", "/tmp/a.out", "list.c", 12) +
                            R"(  </stack>
</error>
<error>
  <kind>Leak_StillReachable</kind>
  <xwhat><text>100 bytes in 2 blocks are still reachable</text><leakedbytes>100</leakedbytes><leakedblocks>2</leakedblocks></xwhat>
  <stack>
)" + kMalloc + R"(  </stack>
</error>
<error>
  <kind>Leak_DefinitelyLost</kind>
  <xwhat><text>24 (16 direct, 8 indirect) bytes in 3 blocks are definitely lost</text><leakedbytes>24</leakedbytes><leakedblocks>3</leakedblocks></xwhat>
  <stack>
)" + kMalloc + frameXml("new_values", "/tmp/a.out", "solution.c", 188) +
                            frameXml("multiply", "/tmp/a.out", "solution.c", 238) +
                            frameXml("read_term", "/tmp/a.out", "solution.c", 293) +
                            frameXml("evaluate", "/tmp/a.out", "solution.c", 446) + R"(  </stack>
</error>
<errorcounts></errorcounts>
<suppcounts></suppcounts>
</valgrindoutput>
)";

// The XML holds the errors as read, indirect leak, still reachable, definite leak. The faults come
// out as read, definite leak, indirect leak, so the parser sorts them rather than keeping the
// order of the text.
TEST(MemcheckReport, ReadsFaultsInOrderOfSeriousnessWithSizesFramesAndNotes) {
    const MemcheckReport report = parseMemcheckReport(kReport);
    EXPECT_TRUE(report.readable);
    EXPECT_TRUE(report.complete);
    // Four error elements give three faults: the still reachable blocks are only added up in
    // reachableBytes and reachableBlocks.
    ASSERT_EQ(report.faults.size(), 3U);

    const MemoryFault& read = report.faults[0];
    EXPECT_EQ(read.kind, MemoryFaultKind::InvalidRead);
    // The size is taken from the words "of size 4" in the what element, as an invalid read has no
    // element of its own for it.
    EXPECT_EQ(read.bytes, 4U);
    ASSERT_EQ(read.stack.size(), 2U);
    EXPECT_EQ(read.stack[0].function, "print");
    EXPECT_EQ(read.stack[0].file, "solution.c");
    EXPECT_EQ(read.stack[0].line, 335U);
    EXPECT_EQ(read.stack[0].object, "/tmp/a.out");
    // The auxwhat and the stack that follows it make one aside. Were that second stack joined to
    // the fault's own, the size of 2 expected above would be 5.
    ASSERT_EQ(read.asides.size(), 1U);
    EXPECT_EQ(read.asides[0].what, "Address 0x4a43090 is 0 bytes after a block of size 16 alloc'd");
    ASSERT_EQ(read.asides[0].stack.size(), 3U);
    EXPECT_EQ(read.asides[0].stack[0].function, "malloc");
    EXPECT_EQ(read.asides[0].stack[0].file, "");
    // Both sorts of entity are decoded: the named &lt; and &gt;, and the numeric &#95;, which is
    // an underscore.
    EXPECT_EQ(read.asides[0].stack[2].function, "std::vector<int>::push_back");

    EXPECT_EQ(report.faults[1].kind, MemoryFaultKind::DefinitelyLost);
    // The whole loss record of 24 bytes, not the 16 that were lost directly.
    EXPECT_EQ(report.faults[1].bytes, 24U);
    EXPECT_EQ(report.faults[1].blocks, 3U);
    EXPECT_EQ(report.faults[1].stack.size(), 5U);
    EXPECT_EQ(report.faults[2].kind, MemoryFaultKind::IndirectlyLost);
    EXPECT_EQ(report.faults[2].bytes, 8U);

    EXPECT_EQ(report.reachableBytes, 100U);
    EXPECT_EQ(report.reachableBlocks, 2U);
}

// Every kind valgrind names, and the size where it says one.
TEST(MemcheckReport, KindsAndSizes) {
    struct Case {
        const char* kind;
        const char* what;
        const char* aside;
        MemoryFaultKind expected;
        uint64_t bytes;
    };
    // Where the what text gives no size, as with the two kinds of bad free, it is that of the
    // block in the aside: "0 bytes inside a block of size 16" gives 16, not 0. Other numbers are
    // not taken for a size, so the 9 in memcpy(0x1, 0x2, 9) leaves 0.
    const Case cases[] = {
        {"InvalidWrite", "Invalid write of size 8", "", MemoryFaultKind::InvalidWrite, 8},
        {"UninitCondition", "Conditional jump or move depends on uninitialised value(s)", "",
         MemoryFaultKind::Uninitialised, 0},
        {"UninitValue", "Use of uninitialised value of size 8", "", MemoryFaultKind::Uninitialised, 8},
        {"SyscallParam", "Syscall param write(buf) points to uninitialised byte(s)", "", MemoryFaultKind::Uninitialised,
         0},
        {"InvalidFree", "Invalid free() / delete / delete[] / realloc()",
         "Address 0x4a4 is 0 bytes inside a block of size 16 free'd", MemoryFaultKind::InvalidFree, 16},
        {"MismatchedFree", "Mismatched free() / delete / delete []",
         "Address 0x4d6 is 0 bytes inside a block of size 12 alloc'd", MemoryFaultKind::MismatchedFree, 12},
        {"Overlap", "Source and destination overlap in memcpy(0x1, 0x2, 9)", "", MemoryFaultKind::Other, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string xml = std::string("<valgrindoutput><error><kind>") + c.kind + "</kind><what>" + c.what +
                          "</what><stack>" + frameXml("main", "/tmp/a.out", "a.c", 3) + "</stack>";
        // An empty aside adds no element at all, so those rows also show that a fault is read
        // without one.
        if (*c.aside != 0) xml += std::string("<auxwhat>") + c.aside + "</auxwhat>";
        xml += "</error></valgrindoutput>";
        const MemcheckReport report = parseMemcheckReport(xml);
        ASSERT_EQ(report.faults.size(), 1U);
        EXPECT_EQ(report.faults[0].kind, c.expected);
        EXPECT_EQ(report.faults[0].bytes, c.bytes);
    }
}

// A run stopped at a limit leaves the report cut anywhere: each cut reads
// without fault, keeps the errors it holds whole, and is never complete.
TEST(MemcheckReport, EveryCutOfTheReportReadsAndIsIncomplete) {
    // Cut off just before the end tag of the root, so that even the longest piece tried below is
    // an unfinished report, though it already holds the FINISHED state.
    const std::string full = kReport.substr(0, kReport.rfind("</valgrindoutput>"));
    std::size_t lastFaults = 0;
    // Runs from the empty text up to and including the whole of full, one byte more each time, so
    // cuts fall inside tags, entities and numbers too.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const MemcheckReport report = parseMemcheckReport(std::string_view(full).substr(0, length));
        ASSERT_FALSE(report.complete) << length;
        // A longer piece may only add faults: an error once read whole must not be lost because of
        // the broken text after it.
        ASSERT_GE(report.faults.size(), lastFaults) << length;
        ASSERT_LE(report.faults.size(), 3U);
        // Each error of kReport has a stack, so a fault without frames here would have been made
        // from an element that was still being written.
        for (const MemoryFault& fault : report.faults) ASSERT_FALSE(fault.stack.empty()) << length;
        lastFaults = report.faults.size();
    }
    // The last piece holds every error element whole, which shows that the loop did not pass
    // merely by finding nothing.
    EXPECT_EQ(lastFaults, 3U);
}

TEST(MemcheckReport, MalformedTextReadsAsWhatCanBeRead) {
    // These two inputs are large on purpose: 100000 opening brackets in a row, and 10000 elements
    // each inside the one before. A parser that made a call for each level would go that deep on
    // the second.
    const std::string deep = std::string(100000, '<') + "a>";
    std::string nested;
    for (int i = 0; i < 10000; ++i) nested += "<error>";
    struct Case {
        const char* name;
        std::string xml;
        bool readable;
        std::size_t faults;
    };
    // A row is readable exactly when the start tag of valgrindoutput can be found in it, whatever
    // follows. An error gives a fault only if it has a kind, and it may lack a proper stack.
    const Case cases[] = {
        {"empty", "", false, 0},
        {"not XML", "valgrind: ./a: No such file or directory\n", false, 0},
        {"a lone <", "<", false, 0},
        {"an empty tag", "<valgrindoutput><></valgrindoutput>", true, 0},
        {"runs of <", deep, false, 0},
        {"nested without end", "<valgrindoutput>" + nested, true, 0},
        {"an error without a kind", "<valgrindoutput><error><what>x</what></error></valgrindoutput>", true, 0},
        {"stray end tags and bad entities",
         "</stack></frame><valgrindoutput></fn><error><kind>InvalidRead</kind></frame><what>a &#99999999999; &bogus; "
         "&#x;&</what><stack><frame><line>12x</line><fn>f</fn></frame></stack></error>",
         true, 1},
        {"an end tag closes what it holds",
         "<valgrindoutput><error><kind>InvalidWrite</kind><stack><frame><fn>f</fn></error></valgrindoutput>", true, 1},
        {"frames outside a stack", "<valgrindoutput><error><kind>InvalidRead</kind><frame><fn>f</fn></frame></error>",
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemcheckReport report = parseMemcheckReport(c.xml);
        EXPECT_EQ(report.readable, c.readable);
        // This holds even for the rows that close valgrindoutput, so the end tag alone does not
        // make a report complete. Those rows lack, among other things, the FINISHED state that
        // kReport has.
        EXPECT_FALSE(report.complete);
        EXPECT_EQ(report.faults.size(), c.faults);
    }
    // The index is that of the row with stray end tags, counted from 0. A row added above it
    // shifts the index.
    const MemcheckReport stray = parseMemcheckReport(cases[7].xml);
    ASSERT_EQ(stray.faults.size(), 1U);
    // Entities that cannot be decoded stay as they were written: a number beyond the last code
    // point, an unknown name, a number without digits and a lone ampersand.
    EXPECT_EQ(stray.faults[0].what, "a &#99999999999; &bogus; &#x;&");
    ASSERT_EQ(stray.faults[0].stack.size(), 1U);
    // A line that is not a number to its end counts as unknown, which is 0, and not as 12.
    EXPECT_EQ(stray.faults[0].stack[0].line, 0U);
}

// --- Comparing faults, describing them ---------------------------------------

StackFrame own(const std::string& fn, const std::string& file, uint64_t line) {
    // Each frame made here lies in the same program file, outside the system's folders. That is
    // what tells it from the two library frames below.
    return {fn, file, line, "/home/student/a.out"};
}
// Library frames that stand innermost in the stacks below. Comparing and describing must look past
// them to find the place in the student's program.
const StackFrame kMallocFrame = {"malloc", "", 0, "/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so"};
const StackFrame kPrintf = {"__vfprintf_internal", "", 0, "/usr/lib/x86_64-linux-gnu/libc.so.6"};

// Sets only what the comparison and the heading need. The what text and the asides stay empty, so
// a description of such a fault has no line for an aside.
MemoryFault fault(MemoryFaultKind kind, uint64_t bytes, std::vector<StackFrame> stack) {
    MemoryFault f;
    f.kind = kind;
    f.bytes = bytes;
    f.blocks = 1;
    f.stack = std::move(stack);
    return f;
}

// Two faults are the same when the kind agrees and so does the innermost frame of the program: its
// function, file and line. Sizes and outer callers are left out, because a smaller input changes
// them while the mistake stays.
TEST(MemcheckFaults, SameFaultKeepsTheKindAndTheInnermostFrameOfTheProgramsCode) {
    using K = MemoryFaultKind;
    const MemoryFault leak =
        fault(K::DefinitelyLost, 24, {kMallocFrame, own("new_values", "a.c", 57), own("main", "a.c", 90)});
    const MemoryFault uninit = fault(K::Uninitialised, 0, {kPrintf, own("print", "a.c", 70), own("main", "a.c", 91)});
    struct Case {
        const char* name;
        std::vector<MemoryFault> candidate;
        bool same;
    };
    // The leak is pinned to new_values at a.c:57, past malloc. Each row that should not match
    // changes one part of that: the kind, the line (58) or the function (copy).
    const std::vector<Case> leakCases = {
        {"fewer bytes, another caller",
         {fault(K::DefinitelyLost, 8, {kMallocFrame, own("new_values", "a.c", 57), own("evaluate", "a.c", 80)})},
         true},
        {"among other faults",
         {fault(K::InvalidRead, 4, {own("print", "a.c", 70)}), fault(K::DefinitelyLost, 4, leak.stack)},
         true},
        {"an indirect leak from the same place", {fault(K::IndirectlyLost, 24, leak.stack)}, false},
        {"another allocation", {fault(K::DefinitelyLost, 24, {kMallocFrame, own("new_values", "a.c", 58)})}, false},
        {"another function", {fault(K::DefinitelyLost, 24, {kMallocFrame, own("copy", "a.c", 57)})}, false},
        {"no fault", {}, false},
    };
    // The whole list of the candidate is searched, not just its first fault: in "among other
    // faults" an invalid read stands before the leak that matches.
    for (const Case& c : leakCases) EXPECT_EQ(showsSameFault({leak}, c.candidate), c.same) << c.name;
    // The place in the program, past the library's frames.
    EXPECT_TRUE(showsSameFault({uninit}, {fault(K::Uninitialised, 8, {kPrintf, kPrintf, own("print", "a.c", 70)})}));
    // One line further on, 71 for 70, is another fault even in the same function.
    EXPECT_FALSE(showsSameFault({uninit}, {fault(K::Uninitialised, 0, {kPrintf, own("print", "a.c", 71)})}));
    // Without debug information: the function in the same program.
    const MemoryFault bare = fault(K::InvalidWrite, 4, {own("multiply", "", 0)});
    EXPECT_TRUE(showsSameFault({bare}, {fault(K::InvalidWrite, 4, {own("multiply", "", 0), own("main", "", 0)})}));
    EXPECT_FALSE(showsSameFault({bare}, {fault(K::InvalidWrite, 4, {own("main", "", 0)})}));
}

// The description is a heading, then the program's frames on one line, innermost first, then the
// aside if there is one.
TEST(MemcheckFaults, FirstFaultInAFewLines) {
    const MemcheckReport report = parseMemcheckReport(kReport);
    const std::vector<std::string> read = describeFirstFault(report.faults);
    ASSERT_EQ(read.size(), 3U);
    EXPECT_EQ(read[0], "an invalid read of 4 bytes, at:");
    EXPECT_EQ(read[1], "  print (solution.c:335) <- main (solution.c:472)");
    // The aside loses its address, which means nothing to the reader, and the malloc frame, so the
    // line starts at the program's own allocation.
    EXPECT_EQ(read[2],
              "  0 bytes after a block of size 16 alloc'd: new_values (solution.c:188) <- "
              "std::vector<int>::push_back (solution.c:200)");

    // Leaves out the read, which the parser put first, so that the definite leak becomes the fault
    // described.
    const std::vector<MemoryFault> leaks(report.faults.begin() + 1, report.faults.end());
    const std::vector<std::string> leak = describeFirstFault(leaks);
    ASSERT_EQ(leak.size(), 2U);
    EXPECT_EQ(leak[0], "a leak of 24 bytes in 3 blocks (definitely lost), allocated at:");
    // The stack has five frames. Malloc is dropped, the next three are named, and the dots stand
    // for the one left, evaluate.
    EXPECT_EQ(leak[1],
              "  new_values (solution.c:188) <- multiply (solution.c:238) <- read_term (solution.c:293) <- ...");

    // Lines named only in a library: still no line of the program's own.
    const std::vector<std::string> bare = describeFirstFault(
        {fault(MemoryFaultKind::Uninitialised, 0, {{"printf", "printf.c", 33, kPrintf.object}, own("main", "", 0)})});
    ASSERT_FALSE(bare.empty());
    EXPECT_LE(bare.size(), 4U);
    EXPECT_EQ(bare.back(), "compile with -g to see the lines of your code");
    EXPECT_NE(bare[1].find("main (in a.out)"), std::string::npos) << bare[1];
    // No faults give no lines, so a caller must check for that before reading the heading.
    EXPECT_TRUE(describeFirstFault({}).empty());
}

// --- Finding valgrind ----------------------------------------------------------

TEST(MemcheckValgrind, FoundInPathOrNamedWithItsPackage) {
    const testutil::TempFolder scratch;
    const auto rwx = std::filesystem::perms::owner_all;
    // Without the execute bit, so that the file has the right name but cannot be run.
    const auto rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    const std::string empty = scratch.folder("empty").string();
    // The search path lists folders, hence parent_path here. The variable found keeps the whole
    // file name, because that is what findValgrind returns.
    const std::string plain = scratch.file("plain/valgrind", "data", rw).parent_path().string();
    const std::string found = scratch.file("bin/valgrind", "#!/bin/sh\n", rwx).string();

    EXPECT_EQ(findValgrind(empty).message, "-M needs valgrind: apt-get install valgrind");
    EXPECT_EQ(findValgrind(empty).path, "");
    // A file that is there but cannot be run gets words of its own, and still the advice on the
    // package.
    const std::string notExecutable = findValgrind(plain).message;
    EXPECT_NE(notExecutable.find("not executable"), std::string::npos) << notExecutable;
    EXPECT_NE(notExecutable.find("apt-get install valgrind"), std::string::npos) << notExecutable;
    // The folder with the unusable file comes before the right one: the search must go on past it,
    // not stop there with its message.
    EXPECT_EQ(findValgrind(empty + ":" + plain + ":" + scratch.path().string() + "/bin").path, found);
    EXPECT_EQ(findValgrind(empty + ":" + scratch.path().string() + "/bin").message, "");
}

// --- The fixtures under valgrind -----------------------------------------------

constexpr char kInput[] = "2 2\n1 2\n3 4\n+\n2 2\n5 6\n7 8\n*\n2 2\n1 0\n0 1\n";
// Multiplying by the unit matrix leaves 5 6 7 8, and adding 1 2 3 4 gives 6 8 10 12. Adding first
// gives the same, so the answer does not test the order of the operations.
constexpr char kAnswer[] = "2 2\n6 8\n10 12\n";

// The two halves of a run: output, status and ending come from the process, the faults from the
// XML file that valgrind wrote beside it.
struct MemcheckRun {
    runner::Outcome outcome;
    MemcheckReport report;
};

class MemcheckFixtures : public ::testing::Test {
protected:
    // GTEST_SKIP returns from here, and the body of the test is then not run, so the tests may
    // take valgrind_ as set.
    void SetUp() override {
        valgrind_ = findValgrind().path;
        if (valgrind_.empty()) GTEST_SKIP() << findValgrind().message;
        runner::ignoreSigpipe();
    }

    // Runs the program under memcheck to its end and only then reads the report. With
    // trackOrigins, memcheck also tells where an uninitialised value came from.
    MemcheckRun run(const std::string& program, const std::string& input, bool trackOrigins) {
        // The counter gives each run of a test its own file, report1.xml, report2.xml and so on,
        // so that a run can't be judged by the report of the one before.
        const std::string report = (scratch_.path() / ("report" + std::to_string(++runs_) + ".xml")).string();
        runner::Limits limits;
        // The tests below expect programs to exit by themselves under this value, so 0 does not
        // mean that no time is allowed.
        limits.seconds = 0;
        MemcheckRun r;
        r.outcome = runner::run(memcheckCommand(valgrind_, report, {program}, trackOrigins), input, limits);
        // If valgrind wrote no file, the text read is empty, and the report has no faults but is
        // neither readable nor complete. The complete flag is what tells that from a run without
        // faults.
        std::ifstream file(report, std::ios::binary);
        r.report = parseMemcheckReport(std::string(std::istreambuf_iterator<char>(file), {}));
        return r;
    }

    // Finds one build of a fixture: the same fault may be there with and without -g. The parameter
    // is a std::string so that == compares the text of the names.
    static const char* path(const std::string& fault, bool debugInfo) {
        for (const MemoryFixture& f : kMemoryFixtures) {
            if (f.fault == fault && f.debugInfo == debugInfo) return f.path;
        }
        // This marks the test as failed but does not leave the function, so a value must still be
        // returned.
        ADD_FAILURE() << "no fixture " << fault;
        return "";
    }

    std::string valgrind_;
    testutil::TempFolder scratch_;
    int runs_ = 0;
};

TEST_F(MemcheckFixtures, EachFaultFoundAsItsKindAtItsLine) {
    // Add a row here along with a new fault: the loop below compares the kind only where the name
    // matches. The correct fixture needs none, as it is dealt with before.
    const std::pair<const char*, MemoryFaultKind> expected[] = {
        {"leak", MemoryFaultKind::DefinitelyLost},         {"read_past_end", MemoryFaultKind::InvalidRead},
        {"write_past_end", MemoryFaultKind::InvalidWrite}, {"uninitialised", MemoryFaultKind::Uninitialised},
        {"double_free", MemoryFaultKind::InvalidFree},
    };
    for (const MemoryFixture& f : kMemoryFixtures) {
        const std::string fault = f.fault;
        SCOPED_TRACE(fault + (f.debugInfo ? " with -g" : " without -g"));
        const MemcheckRun r = run(f.path, kInput, true);
        ASSERT_EQ(r.outcome.ending, runner::Ending::Exited) << r.outcome.err;
        EXPECT_EQ(r.outcome.out, kAnswer);
        ASSERT_TRUE(r.report.complete);
        EXPECT_EQ(r.outcome.err, "");  // nothing of valgrind's among the program's words
        // Described before the branch for the correct fixture, so that a fault found there by
        // mistake is printed in the failure.
        const std::vector<std::string> lines = describeFirstFault(r.report.faults);
        if (fault == "correct") {
            EXPECT_TRUE(r.report.faults.empty()) << testing::PrintToString(lines);
            EXPECT_EQ(r.outcome.status, 0);
            continue;
        }
        // With a fault found, valgrind ends with this status in place of the program's own,
        // although the output was right.
        EXPECT_EQ(r.outcome.status, kMemcheckErrorStatus);
        ASSERT_FALSE(r.report.faults.empty());
        const MemoryFault& first = r.report.faults.front();
        for (const auto& [name, kind] : expected) {
            if (fault == name) {
                EXPECT_EQ(first.kind, kind) << first.what;
            }
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(lines.size(), 4U);
        // The advice, when given, is the last line, and it must appear exactly for the builds
        // without -g.
        const bool hint = lines.back() == "compile with -g to see the lines of your code";
        EXPECT_EQ(hint, !f.debugInfo) << testing::PrintToString(lines);
        // Without debug information the frames carry no file or line, so there is nothing more to
        // compare.
        if (!f.debugInfo) continue;
        // The innermost frame of the program's code, past valgrind's malloc or free.
        const auto place = std::find_if(first.stack.begin(), first.stack.end(), [](const StackFrame& s) {
            // The fixtures' programs have this in their path, while valgrind's malloc and free
            // come from its own library.
            return s.object.find("memory_fixture_") != std::string::npos;
        });
        // Stops the test before place is used, as it would otherwise point past the last frame.
        ASSERT_NE(place, first.stack.end());
        EXPECT_EQ(place->file, "solution.c");
        EXPECT_EQ(place->line, markedLine(fault));
        EXPECT_NE(lines[1].find("solution.c:" + std::to_string(markedLine(fault))), std::string::npos) << lines[1];
    }
}

// The same program and input run twice with only the flag changed, so the note on the origin can
// come from nothing else. It must be there when tracked and absent when not.
TEST_F(MemcheckFixtures, OriginsOfUninitialisedValuesOnlyWhenTracked) {
    for (const bool track : {true, false}) {
        const MemcheckRun r = run(path("uninitialised", true), kInput, track);
        ASSERT_FALSE(r.report.faults.empty());
        bool origin = false;
        for (const MemoryFault::Aside& aside : r.report.faults.front().asides) {
            origin = origin || aside.what.find("created by a heap allocation") != std::string::npos;
        }
        EXPECT_EQ(origin, track);
    }
}

// A solution that exits on bad input holding its matrices: still reachable,
// a note and not a fault, and the status is the program's.
TEST_F(MemcheckFixtures, BlocksHeldAtAnExitAreANote) {
    // The second matrix is 1 by 1 and can't be added to one of 2 by 2, so the program gives up
    // while it still holds what it has read.
    const MemcheckRun r = run(path("correct", true), "2 2\n1 2\n3 4\n+\n1 1\n5\n", false);
    ASSERT_TRUE(r.report.complete);
    EXPECT_TRUE(r.report.faults.empty());
    EXPECT_GT(r.report.reachableBlocks, 0U);
    // The program's own 100 and not kMemcheckErrorStatus: blocks that are still reachable do not
    // count as errors for valgrind's status either.
    EXPECT_EQ(r.outcome.status, 100);
    EXPECT_EQ(r.outcome.err, "Error: Chybny vstup!\n");
}

// Only the solution's own faults: a child it forks writes nothing into the report.
TEST_F(MemcheckFixtures, AForkedChildIsNotJudged) {
    const MemcheckRun r = run(kForkingFixture, "", false);
    ASSERT_TRUE(r.report.complete);
    // Exactly one: a fault of the child in the same report would make it two or break the XML.
    ASSERT_EQ(r.report.faults.size(), 1U) << testing::PrintToString(describeFirstFault(r.report.faults));
    EXPECT_EQ(r.report.faults[0].kind, MemoryFaultKind::DefinitelyLost);
    EXPECT_EQ(r.report.faults[0].bytes, 40U);
}

// As shrinking sees it: the same leak on a smaller input, not another fault.
TEST_F(MemcheckFixtures, ShrinkingKeepsTheFaultAcrossInputs) {
    const MemcheckRun large = run(path("leak", true), kInput, false);
    const MemcheckRun small = run(path("leak", true), "1 1\n1\n+\n1 1\n2\n", false);
    const MemcheckRun other = run(path("write_past_end", true), kInput, false);
    // A single matrix without an operator does not reach the leak, which gives a candidate without
    // faults.
    const MemcheckRun none = run(path("leak", true), "1 1\n7\n", false);
    ASSERT_FALSE(large.report.faults.empty());
    // The sizes must really differ, or the match expected next would not show that sizes are left
    // out of the comparison.
    EXPECT_LT(small.report.faults.front().bytes, large.report.faults.front().bytes);
    EXPECT_TRUE(showsSameFault(large.report.faults, small.report.faults));
    EXPECT_FALSE(showsSameFault(large.report.faults, other.report.faults));
    EXPECT_TRUE(none.report.faults.empty());
    // A shrunk input that no longer shows any fault must be refused, or shrinking would end on a
    // case that proves nothing.
    EXPECT_FALSE(showsSameFault(large.report.faults, none.report.faults));
}

}  // namespace
