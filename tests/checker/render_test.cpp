// Every line of a report, rendered from small findings made up here, with no
// program run: the heading, how the input was shrunk, the case and how it
// differs, the boundary and the memory tools' faults, where it was saved
// and the command that reproduces it, the summary, the figures and a memory
// tool's sample.
#include "checker/run/render.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "checker/judge/diff.h"
#include "checker/reference/reference.h"
#include "checker/run/output.h"

namespace genref::checker {
namespace {

// A verdict of that kind; `actual` is the exit status, or for a crash the
// signal.
Verdict verdict(DiffKind kind, int expected = 0, int actual = 0) {
    // The fields not set here keep the defaults of Verdict. The exit status goes to exitStatus and
    // a crash's signal to signal, so a crash made with 11 leaves exitStatus alone, and a reader of
    // the wrong field shows up in the tests.
    Verdict v;
    v.kind = kind;
    v.expectedStatus = expected;
    (kind == DiffKind::Crash ? v.signal : v.exitStatus) = actual;
    return v;
}

// An outcome of a run that ended by itself. Tests change single fields of the result afterwards,
// for instance inputRead or processesLeft, to get the one oddity they are about while the rest
// stays ordinary.
runner::Outcome exited(int status, std::string out = "", std::string err = "") {
    runner::Outcome o;
    o.ending = runner::Ending::Exited;
    o.status = status;
    o.out = std::move(out);
    o.err = std::move(err);
    o.inputReadKnown = true;
    // 1u << 30 is 1 073 741 824 bytes, far beyond the longest input made in these tests, so the
    // report takes the input as read whole and adds no sentence about bytes left unread. A test
    // that wants that sentence lowers the figure or clears inputReadKnown.
    o.inputRead = 1u << 30;  // all of it
    return o;
}

// A plain difference on `text`, found on the 9th of 2389 instances, run
// again as `o` against the reference's answer, and saved.
Finding plain(const std::string& text, const Verdict& v, const runner::Outcome& o) {
    // The finding holds the input twice: found.text is the instance as the run met it, f.text the
    // case that is reported. Both start out equal here, and a test of shrinking makes found.text
    // longer.
    Finding f;
    f.found.kind = describe(v);
    f.found.verdict = v;
    f.found.count = 1;
    // Counted from 0, while the headings count from 1: first = 8 is printed as "instance 9 of
    // 2389".
    f.found.first = 8;
    f.found.instances = 2389;
    f.found.label = "sizes #1 (300 x 300 + 300 x 300)";
    f.found.text = text;
    f.text = text;
    // The expected side is not made up: the reference really solves the text. A valid text
    // therefore brings its true result and a malformed one the rejection with its line and column,
    // and a test that changes the text changes the expected outputs with it. Its seconds and
    // memory are measured, so they differ from run to run.
    f.run.expected = solveInProcess(text);
    f.run.outcome = o;
    f.verdict = v;
    f.command = {"./a.out"};
    // This folder and the command above it are spelled out again in kSavedLines; change them
    // together.
    f.saved.folder = "compare-failures/20261219-063633";
    return f;
}

// The last two lines of bodyOf for a finding made by plain(). Tests that compare a body to its end
// append them to what they expect.
constexpr char kSavedLines[] =
    "  saved in compare-failures/20261219-063633/\n"
    "  reproduce: ./a.out < compare-failures/20261219-063633/instance.txt\n";

// headingOf is given the Found alone, without the case or its run. The same object is changed step
// by step through the test, so each block below relies on the fields the block before it left
// behind.
TEST(Render, TheHeadingOfADifference) {
    Found found = plain("1 1\n5\n", verdict(DiffKind::Status, 0, 100), exited(100)).found;
    struct Case {
        const char* name;
        bool amongKinds;
        bool outside;
        bool colour;
        const char* said;
    };
    // The first two rows expect the same words: with a count of 1, being one kind among several
    // changes nothing. The rule-breaking note is a line of its own below the heading, and colour
    // wraps the description of the difference alone, not the label or the line break.
    const Case cases[] = {
        {"the first difference", false, false, false,
         "\nFound on instance 9 of 2389, sizes #1 (300 x 300 + 300 x 300): exit status 100 instead of 0\n"},
        {"one kind of several (-k), on one instance", true, false, false,
         "\nFound on instance 9 of 2389, sizes #1 (300 x 300 + 300 x 300): exit status 100 instead of 0\n"},
        {"outside the homework's rules", false, true, false,
         "\nFound on instance 9 of 2389, sizes #1 (300 x 300 + 300 x 300): exit status 100 instead of 0\n"
         "  outside the homework's rules: a correct solution need not agree\n"},
        {"in colour", false, false, true,
         "\nFound on instance 9 of 2389, sizes #1 (300 x 300 + 300 x 300): \033[1;31mexit status 100 instead of "
         "0\033[0m\n"},
    };
    // Both flags are set anew for each row, since found is shared by the rows.
    for (const Case& c : cases) {
        found.amongKinds = c.amongKinds;
        found.outsideRules = c.outside;
        EXPECT_EQ(headingOf(found, c.colour), c.said) << c.name;
    }
    // With a count above 1 the heading gives the number of instances and the first of them, and
    // leaves out the total of 2389. The label of 150 characters then forces the breaks: one before
    // the label and one after its colon.
    found.count = 3;
    found.amongKinds = true;
    found.outsideRules = false;
    found.label = std::string(150, 'x');
    // A long heading goes on, indented, on the next lines.
    EXPECT_EQ(headingOf(found, false), "\nFound on 3 instances, first on instance 9,\n  " + std::string(150, 'x') +
                                           ":\n  exit status 100 instead of 0\n");
    // A memory tool's: how many of its sample showed the kind, and the first.
    found.probe = ProbeWords{"memcheck", "memcheck", "memcheck.xml", "memcheck.txt", "-t x 50 + 5 s"};
    // With a probe set, the heading speaks of the tool's sample: the instance number and the total
    // disappear although first and instances still hold 8 and 2389.
    found.kind = "definitely lost";
    found.count = 149;
    found.label = "mandatory #45 (3 x 6 + 3 x 6)";
    // Colour is asked for here, and the expected text has no escape sequence: a memory tool's
    // heading stays plain.
    EXPECT_EQ(headingOf(found, true),
              "\nUnder memcheck, found on 149 of the sampled instances, first on mandatory #45 (3 x 6 + 3 x 6): "
              "definitely lost\n");
    // For a single instance the words "first on" go, as there is no second one to come after it.
    found.count = 1;
    EXPECT_EQ(
        headingOf(found, true),
        "\nUnder memcheck, found on 1 of the sampled instances, mandatory #45 (3 x 6 + 3 x 6): definitely lost\n");
}

// Each row picks a state of the shrinking and two flags, and the test looks at the lines that
// bodyOf puts before the input. The result's text, seconds and tries are set once and stay the
// same for the whole table.
TEST(Render, HowTheInputWasShrunk) {
    Finding f = plain("1 1\n5\n", verdict(DiffKind::Status, 0, 100), exited(100));
    // 100 spaces before the 6 bytes of "1 1\n5\n" make the 106 bytes that the rows name as the
    // size before shrinking.
    f.found.text = std::string(100, ' ') + f.text;
    f.shrinking.result.text = f.text;
    f.shrinking.result.seconds = 0.0021;
    f.shrinking.result.tries = 40;
    struct Case {
        const char* name;
        Shrinking::State state;
        bool complete;
        bool interrupted;
        bool smaller;
        const char* said;
    };
    const Case cases[] = {
        {"not shrunk", Shrinking::State::NotShrunk, true, false, true, ""},
        {"Ctrl-C before", Shrinking::State::StoppedBefore, true, false, true,
         "  not shrunk: shrinking was stopped by Ctrl-C\n"},
        {"to the end", Shrinking::State::Shrunk, true, false, true,
         "  shrunk from 106 bytes to 6 bytes in 2.1 ms (40 tries)\n"},
        {"at its limits", Shrinking::State::Shrunk, false, false, true,
         "  shrunk from 106 bytes to 6 bytes in 2.1 ms (40 tries; stopped at the limit of time or tries, smaller may "
         "exist)\n"},
        {"Ctrl-C during it", Shrinking::State::Shrunk, false, true, true,
         "  shrunk from 106 bytes to 6 bytes in 2.1 ms (40 tries); shrinking interrupted by Ctrl-C: the smallest case "
         "so far is kept (Ctrl-C again ends at once)\n"},
        // Nothing smaller: no line, unless the shrinking was cut short.
        {"nothing smaller", Shrinking::State::Shrunk, true, false, false, ""},
        {"nothing smaller at its limits", Shrinking::State::Shrunk, false, false, false,
         "  not shrunk: nothing smaller found in 2.1 ms (40 tries; stopped at the limit of time or tries, smaller may "
         "exist)\n"},
    };
    Options o;
    for (const Case& c : cases) {
        // Set in each round, because the row before may have left the other length. Equal texts
        // stand for a shrinking that found nothing smaller.
        f.found.text = c.smaller ? std::string(100, ' ') + f.text : f.text;
        f.shrinking.state = c.state;
        f.shrinking.result.complete = c.complete;
        f.shrinking.interrupted = c.interrupted;
        const std::string body = bodyOf(f, o);
        // What stands before "  the input" is the shrinking's part alone. If that marker were
        // missing, find would give npos, the whole body would be compared, and the row would fail
        // instead of passing by accident.
        EXPECT_EQ(body.substr(0, body.find("  the input")), c.said) << c.name;
    }
}

// The same text comes three times with a different nearest passing input: none, one that drops the
// '+', and one that adds the final line break. Only the last may bring the mark about the missing
// line break.
TEST(Render, TheInputShownOrDescribed) {
    // The dimension line has 6 bytes and each of the 101 rows 2, so the text has 6 + 202 = 208
    // bytes in 102 lines, the figures the last row expects.
    std::string big = "101 1\n";
    for (int i = 0; i < 101; ++i) big += "0\n";
    NearestPassing newline;
    newline.failing = "1 1\n5\t+1 1\n6";
    newline.passing = "1 1\n5\t+1 1\n6\n";
    NearestPassing plus;
    plus.failing = "1 1\n5\t+1 1\n6";
    plus.passing = "1 1\n5\t1 1\n6";
    struct Case {
        std::string text;
        std::optional<NearestPassing> nearest;
        const char* said;
    };
    // The missing line break at the end is marked only where the nearest
    // input that passes shows that it matters.
    const Case cases[] = {
        {"", std::nullopt, "  the input (empty)\n"},
        {"1 1\n5\t+1 1\n6", std::nullopt, "  the input:\n    \"1 1\"\n    \"5\\t+1 1\"\n    \"6\"\n"},
        {"1 1\n5\t+1 1\n6", plus, "  the input:\n    \"1 1\"\n    \"5\\t+1 1\"\n    \"6\"\n"},
        {"1 1\n5\t+1 1\n6", newline,
         "  the input:\n    \"1 1\"\n    \"5\\t+1 1\"\n    \"6\"  (no newline at the end)\n"},
        {big, std::nullopt, "  the input, too long to show here: a 101 x 1 matrix; 208 bytes in 102 lines\n"},
    };
    Options o;
    for (const Case& c : cases) {
        Finding f = plain(c.text, verdict(DiffKind::Status, 0, 1), exited(1));
        f.nearest = c.nearest;
        f.saved = Saved{};
        // A finding with a folder error prints no folder and no command, which keeps the body to
        // the input and the difference.
        f.saved.folderError = "x";
        const std::string body = bodyOf(f, o);
        // The verdict is a wrong exit status for all the rows, so the line "  exit status" follows
        // the input directly and marks where to cut.
        EXPECT_EQ(body.substr(0, body.find("  exit status")), c.said) << c.text;
        // The saved report shows it the same way.
        EXPECT_NE(savedReport(f, o).find(c.said), std::string::npos) << c.text;
    }
}

// How the case's run differs, one kind of difference after another: what
// the run did, the outputs, how much input it read, why the reference
// rejects the input, and the likely causes.
TEST(Render, HowTheCaseDiffers) {
    // Each outcome below is built to bring out one sentence of the report, and the table pairs it
    // with the verdict that a judge would give. The texts are compared whole, so a sentence that
    // appears where it does not belong fails a row too.
    Options o;
    const std::string valid = "1 1\n5\n";
    const std::string bad = "1 1 5 x\n";
    runner::Outcome crash;
    crash.ending = runner::Ending::Signaled;
    crash.signal = 11;
    // 3 << 20 bytes are printed as 3.0 MiB. inputRead is 6, the full length of "1 1\n5\n", so
    // nothing is said about unread input.
    crash.peakMemoryBytes = 3 << 20;
    crash.inputReadKnown = true;
    crash.inputRead = 6;
    // A copy of the crash with another ending: the memory figure is kept, and so is the signal
    // number, which must not appear once the ending is the time limit.
    runner::Outcome slow = crash;
    slow.ending = runner::Ending::TimeLimit;
    runner::Outcome waiting = slow;
    // Limit::Idle changes the sentence from "still running after the time limit" to "ended as
    // waiting", followed by limitWords as they stand.
    waiting.limit = runner::Limit::Idle;
    waiting.limitWords =
        "it had read all its input and then neither used the CPU nor wrote anything for 3.0 s: it was waiting";
    // An outcome that ended normally, used below with a verdict of TimeLimit: the report must then
    // say that the program kept within the limit when run alone, with 0.1387 s of CPU time printed
    // as 138.7 ms and 0.15 s in all as 150.0 ms.
    runner::Outcome slowAlone = exited(0, "1 1\n5\n");
    slowAlone.cpuSeconds = 0.1387;
    slowAlone.wallSeconds = 0.15;
    // 2 << 20 characters are the 2097152 bytes that the report names. The flood itself is not
    // shown, just its size beside the reference's 6 bytes.
    runner::Outcome flood = exited(0, std::string(2 << 20, 'x'));
    flood.ending = runner::Ending::OutputLimit;
    runner::Outcome notStarted;
    notStarted.startError = "no such file";
    runner::Outcome neverRead = exited(0, "ignored\n");
    // Zero bytes read has a sentence of its own, "it never read its input of 8 bytes", 8 being the
    // length of "1 1 5 x\n". A part read, as in the next outcome, is told as "3 of 6 bytes".
    neverRead.inputRead = 0;
    runner::Outcome partRead = exited(3);
    partRead.inputRead = 3;
    partRead.stoppedReading = true;
    runner::Outcome unknownRead = exited(3);
    // With inputReadKnown false the byte count that exited() set must not be used: all the report
    // can say is that the input was not read to its end.
    unknownRead.inputReadKnown = false;
    unknownRead.stoppedReading = true;
    runner::Outcome stray = exited(100, "", "Error: Chybny vstup!\n");
    // Two separate facts with a sentence each: strayProcess says that the output was still held
    // open, processesLeft how many processes had to be ended.
    stray.strayProcess = true;
    stray.processesLeft = 2;
    runner::Outcome large = exited(0, "1 1\n6\n");
    // At 100 MiB the memory line appears for a wrong result too. The rows with a wrong status or
    // message have no memory figure and no such line, while the crash and time limit rows have it
    // even at 0 KiB.
    large.peakMemoryBytes = uint64_t{100} << 20;
    const std::string validShown = "  the input:\n    \"1 1\"\n    \"5\"\n";
    const std::string badShown = "  the input:\n    \"1 1 5 x\"\n";
    // In "1 1 5 x" the letter is the 7th character, hence column 7: the columns count from 1. The
    // two numbers and the value 5 already complete the 1 x 1 matrix.
    const std::string rejected =
        "  the reference rejects the input: line 1, column 7: the letter 'x' after the 1 x 1 matrix, where only an "
        "operator or the end of the input may follow\n";
    const std::string noResult = "  standard output:\n    expected 2 lines, got nothing:\n      \"1 1\"\n      \"5\"\n";
    struct Case {
        const char* name;
        std::string text;
        Verdict v;
        runner::Outcome outcome;
        std::string said;  // up to where it was saved
    };
    // The two rows with a malformed input that ended at the time limit expect no word on why the
    // reference rejects it, while the rows that ended by themselves on the same input do.
    const Case cases[] = {
        {"a crash", valid, verdict(DiffKind::Crash, 0, 11), crash,
         validShown +
             "  killed by SIGSEGV: a crash, often a stack overflow from deep recursion or an index out of bounds\n"
             "  its memory peaked at 3.0 MiB (the reference 0 KiB)\n"
             "  -M (valgrind's memcheck) shows where in the program it goes wrong (by line, for a program built with "
             "-g)\n"},
        // Of a run that never ended the input says nothing.
        {"still running at the time limit", bad, verdict(DiffKind::TimeLimit), slow,
         badShown + "  still running after the time limit of 10.00 s (the reference took 0.000 ms)\n"
                    "  its memory peaked at 3.0 MiB (the reference 0 KiB)\n"},
        // A batch's run that waits is ended a few seconds after it stops moving.
        {"ended as waiting", bad, verdict(DiffKind::TimeLimit), waiting,
         badShown + "  ended as waiting: it had read all its input and then neither used the CPU nor wrote anything "
                    "for 3.0 s: it was waiting (the reference took 0.000 ms)\n"
                    "  its memory peaked at 3.0 MiB (the reference 0 KiB)\n"},
        {"a difference of time that ended when run alone", valid, verdict(DiffKind::TimeLimit), slowAlone,
         validShown +
             "  run alone, it ended after 138.7 ms of CPU time (150.0 ms in all), within the time limit of 10.00 s; "
             "the reference took 0.000 ms\n"
             "  its memory peaked at 0 KiB (the reference 0 KiB)\n"},
        {"a flood", valid, verdict(DiffKind::OutputLimit), flood,
         validShown +
             "  wrote more than 2097152 bytes (2.0 MiB) to standard output (the reference 6 bytes); stopped\n"},
        {"not started", valid, verdict(DiffKind::CouldNotStart), notStarted,
         validShown + "  could not be started: no such file\n"},
        {"never read its input", bad, verdict(DiffKind::Status, 100, 0), neverRead,
         badShown +
             "  exit status: expected 100, got 0\n"
             "  standard output:\n"
             "    expected nothing, got 1 line:\n"
             "      \"ignored\"\n"
             "  standard error:\n"
             "    expected 1 line, got nothing:\n"
             "      \"Error: Chybny vstup!\"\n"
             "  (it never read its input of 8 bytes)\n" +
             rejected},
        {"read a part of an input it must read whole", valid, verdict(DiffKind::Status, 0, 3), partRead,
         validShown + "  exit status: expected 0, got 3\n" + noResult +
             "  (it ended having read 3 of 6 bytes of its input)\n"},
        {"read a part, where the system does not say how much", valid, verdict(DiffKind::Status, 0, 3), unknownRead,
         validShown + "  exit status: expected 0, got 3\n" + noResult +
             "  (it had not read all of its input when it ended)\n"},
        {"a process left holding its output", bad, verdict(DiffKind::Message, 100, 100), stray,
         badShown +
             "  (it left 2 processes running after it ended; they were ended)\n"
             "  (a process it started still held its output open after it ended)\n" +
             rejected},
        {"a wrong result of a large run", valid, verdict(DiffKind::Output), large,
         validShown + "  its memory peaked at 100.0 MiB (the reference 0 KiB)\n"
                      "  standard output:\n"
                      "    line 2: expected \"5\"\n"
                      "                 got \"6\"\n"},
    };
    for (const Case& c : cases) {
        Finding f = plain(c.text, c.v, c.outcome);
        // The reference really ran in plain(), so its memory and time depend on the machine.
        // Zeroing them gives the fixed "0 KiB" and "0.000 ms" of the table, without which the
        // whole comparison could not hold.
        f.run.expected.memory = 0;
        f.run.expected.seconds = 0;
        EXPECT_EQ(bodyOf(f, o), c.said + std::string(kSavedLines)) << c.name;
    }
    // With -r the reason is the checker's own reading of the input.
    Options withReference;
    // Naming a reference program changes neither the stored answer nor the reading of the input
    // here: plain() still asks the in-process reference, and the position of the fault must still
    // be reported.
    withReference.reference = "./ref";
    Finding f = plain(bad, verdict(DiffKind::Message, 100, 100), stray);
    const std::string body = bodyOf(f, withReference);
    EXPECT_NE(body.find("  the reference rejects the input: line 1, column 7: "), std::string::npos) << body;
}

// Each sentence that says "likely": the wrong reading of the homework, the
// boundary of a difference of size, a memory limit that the run hit; and
// what the memory tools found in the case.
TEST(Render, LikelyCausesAndTheToolsFindings) {
    // The causes, boundaries and tool reports are set by hand here, so the test covers their
    // wording and their place in the body, not how they are found.
    Options o;
    o.memoryMiB = 64;
    // 2147483647 + 1 is 2147483648 without wrap-around and -2147483648 with it; the two are
    // 4294967296 apart, which is 2^32 and fits the cause set below.
    Finding wrong = plain("1 1\n2147483647\n+\n1 1\n1\n", verdict(DiffKind::Output), exited(0, "1 1\n2147483648\n"));
    // Three strings: a name, which the expected line does not show, then what was seen and what it
    // likely comes from. They are joined as "likely cause: SEEN: likely SOURCE".
    wrong.cause = Hint{"no-wrap", "the result differs by a multiple of 2^32", "arithmetic without 32-bit wrap-around"};
    EXPECT_NE(bodyOf(wrong, o).find("  likely cause: the result differs by a multiple of 2^32: likely arithmetic "
                                    "without 32-bit wrap-around\n"),
              std::string::npos)
        << bodyOf(wrong, o);

    // A wrong status whose outputs are the reference's: the cause all the same.
    Finding status = plain("", verdict(DiffKind::Status, 100, 1), exited(1, "", "Error: Chybny vstup!\n"));
    // The run gave the reference's message and no output, so there is no section for either
    // stream, and the cause must follow the exit status line at once.
    status.cause = Hint{"bad-input-status", "bad input ends with exit status 1 instead of 100", "exit(1)"};
    EXPECT_NE(
        bodyOf(status, o).find("  exit status: expected 100, got 1\n"
                               "  likely cause: bad input ends with exit status 1 instead of 100: likely exit(1)\n"),
        std::string::npos)
        << bodyOf(status, o);

    // A column of 101 ones, one row past the 100 that the boundary below gives as the last to
    // pass.
    std::string column = "101 1\n";
    for (int i = 0; i < 101; ++i) column += "1\n";
    Finding limit = plain(column, verdict(DiffKind::Status, 0, 1), exited(1));
    limit.boundary = Boundary{BoundaryUnit::Rows, 100, 101};
    // A default Verdict stands for a run that agrees. The optional has three meanings in this
    // test: empty for no run without the limit, this one for agreement, and another verdict for a
    // run that differs in another way.
    limit.withoutMemoryLimit = Verdict{};
    MemoryFault leak;
    leak.kind = MemoryFaultKind::DefinitelyLost;
    leak.bytes = 4;
    leak.blocks = 1;
    leak.stack = {{"new_values", "solution.c", 221, "a.out"}};
    // Two tools ran on the same case. The first is given a leak with a stack, the second is marked
    // as unfinished and has no faults, so one shows its findings and the other says that it did
    // not finish within its limit.
    limit.tools = {{ProbeWords{"memcheck", "memcheck", "memcheck.xml", "memcheck.txt", "-t x 50 + 5 s"}, {}},
                   {ProbeWords{"sanitizers", "the sanitizers", "sanitizers.log", "sanitizers.txt", "-t x 3"}, {}}};
    limit.tools[0].report.faults = {leak};
    limit.tools[1].report.finished = false;
    const std::string body = bodyOf(limit, o);
    const std::string said =
        "  exit status: expected 0, got 1\n"
        "  the run likely hit the memory limit of 64 MiB (-m) and failed to allocate: without it, it agrees\n"
        "  standard output:\n";
    EXPECT_NE(body.find(said), std::string::npos) << body;
    // The end of the body in its fixed order: the boundary, each tool in the order of the list,
    // then the folder and the command. As the leak's stack names a source line, the advice to
    // compile with -g is not expected here.
    const std::string after =
        "  passes with 100 rows, fails with 101 rows: likely a fixed limit of 100\n"
        "  under memcheck:\n"
        "    a leak of 4 bytes in 1 block (definitely lost), allocated at:\n"
        "      new_values (solution.c:221)\n"
        "  the sanitizers did not finish on it within its limit of -t x 3\n" +
        std::string(kSavedLines);
    EXPECT_EQ(body.substr(body.size() - after.size()), after) << body;
    // Saved with each tool's report.
    std::vector<std::string> names;
    // The nine files of a plain finding come first, then two for each tool. The sanitizers keep
    // both of theirs although they did not finish.
    for (const SavedFile& file : savedFiles(limit, o)) names.push_back(file.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"instance.txt", "original.txt", "expected.out", "expected.err",
                                        "expected.status", "actual.out", "actual.err", "actual.status", "report.txt",
                                        "memcheck.xml", "memcheck.txt", "sanitizers.log", "sanitizers.txt"}));

    // The nearest passing input, its usual cause only where no model said
    // one, and saved beside the case.
    Finding plus = plain("1 1\n+0\n", verdict(DiffKind::Status, 0, 100), exited(100, "", "Error: Chybny vstup!\n"));
    NearestPassing nearest;
    nearest.failing = "1 1\n+0\n";
    nearest.passing = "1 1\n0\n";
    // Offsets into the two texts, the end not included. In "1 1\n+0\n" the first line takes bytes
    // 0 to 3, so bytes 4 up to 5 are the '+'; in the passing text 4 up to 4 is empty. The report
    // brackets these ranges as "[+]" and "[]".
    nearest.begin = 4;
    nearest.failingEnd = 5;
    nearest.passingEnd = 4;
    nearest.change = "a '+' before a value";
    nearest.kind = "plus-sign";
    nearest.cause = "a reader that knows no '+'";
    plus.nearest = nearest;
    const std::string pair =
        "  fails with \"1 1\\n[+]0\\n\", passes with \"1 1\\n[]0\\n\": the only change is a '+' before a value";
    // No model gave a cause yet, so the pair's own cause ends its line.
    EXPECT_NE(bodyOf(plus, o).find(pair + ": likely a reader that knows no '+'\n"), std::string::npos)
        << bodyOf(plus, o);
    // Once a cause is set it comes first with its own line, and the pair's line ends after the
    // change: two guesses at the cause would compete.
    plus.cause = Hint{"no-leading-plus", "the answer matches a '+' taken for bad input", "a reader of its own"};
    EXPECT_NE(bodyOf(plus, o).find("  likely cause: the answer matches a '+' taken for bad input: likely a reader of "
                                   "its own\n" +
                                   pair + "\n"),
              std::string::npos)
        << bodyOf(plus, o);
    const std::vector<SavedFile> withPassing = savedFiles(plus, o);
    // Stops the test here if the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(withPassing.empty());
    // The passing input comes after the usual files, so the positions of those do not move when a
    // nearest input exists.
    EXPECT_EQ(withPassing.back().name, "passing.txt");
    EXPECT_EQ(withPassing.back().text, "1 1\n0\n");

    // Without the limit the run differs otherwise; with none tried, a crash
    // under the limit says what it may be.
    Finding crash = plain("1 1\n5\n", verdict(DiffKind::Crash, 0, 6), exited(0));
    // The outcome of this finding is an ordinary exit with 0. The words about the signal, SIGABRT
    // for 6, therefore have to come from the verdict.
    crash.withoutMemoryLimit = verdict(DiffKind::Status, 0, 1);
    EXPECT_NE(bodyOf(crash, o).find("  the run likely hit the memory limit of 64 MiB (-m) and failed to allocate: "
                                    "without it, exit status 1 instead of 0\n"),
              std::string::npos);
    // With no run without the limit there is nothing to compare against, so the report falls back
    // to the weaker "may be the cause", and it says so because memoryMiB is still 64.
    crash.withoutMemoryLimit.reset();
    EXPECT_NE(bodyOf(crash, o).find("  killed by SIGABRT: abort(), for instance a failed assert or a heap corruption "
                                    "that the C library found\n"
                                    "  (with a memory limit of 64 MiB, a failed allocation may be the cause)\n"),
              std::string::npos)
        << bodyOf(crash, o);
}

// A crash points to the memory tools, -A only where a C source can be built
// with them, and not where they ran or for a signal of the checker's.
TEST(Render, ACrashPointsToTheMemoryTools) {
    // The same outcome serves both findings below; their verdicts differ.
    runner::Outcome crashed;
    crashed.ending = runner::Ending::Signaled;
    crashed.signal = SIGSEGV;
    const Finding crash = plain("1 1\n5\n", verdict(DiffKind::Crash, 0, SIGSEGV), crashed);
    // With a source given, the advice names -A as well as -M. Without one, as in the crash row of
    // the table of differences, it names -M alone.
    Options fromSource;
    fromSource.source = "solution.c";
    fromSource.program = {"./a.out"};
    EXPECT_NE(bodyOf(crash, fromSource)
                  .find("  -A (the sanitizers) or -M (valgrind's memcheck) shows the line of the source where it "
                        "goes wrong\n"),
              std::string::npos)
        << bodyOf(crash, fromSource);
    Options withM = fromSource;
    // The memcheck run was already asked for, so pointing to it again would tell the reader
    // nothing.
    withM.memcheck = true;
    EXPECT_EQ(bodyOf(crash, withM).find("-M (valgrind's memcheck) shows"), std::string::npos) << bodyOf(crash, withM);
    // The verdict says SIGKILL while the outcome still holds SIGSEGV, so the advice must follow
    // the verdict's signal.
    const Finding killed = plain("1 1\n5\n", verdict(DiffKind::Crash, 0, SIGKILL), crashed);
    EXPECT_EQ(bodyOf(killed, fromSource).find("valgrind's memcheck"), std::string::npos) << bodyOf(killed, fromSource);
}

// A difference that shows on some runs of its case only: from what count it
// shows on every run, or how often the smallest case showed it, and what
// moves from run to run; nothing of it where every run of the case shrunk
// showed it, or the kind is one that does not vary.
TEST(Render, ADifferenceThatVaries) {
    // The finding f is the base for the table: each row copies it, may drop its boundary and puts
    // in its own reproduction.
    const Options o;
    runner::Outcome crash;
    crash.ending = runner::Ending::Signaled;
    crash.signal = 11;
    Finding f = plain("1 1\n1\n+\n1 1\n1\n", verdict(DiffKind::Crash, 0, 11), crash);
    // The last count that passes and the first that fails, 58 159 and 58 160 terms. everyRunFrom
    // is the count from which it crashes without exception; between the two it comes and goes.
    f.boundary = Boundary{BoundaryUnit::Terms, 58159, 58160};
    f.boundary->everyRunFrom = 58300;
    // In the words of the report: 20 runs of this case, 20 of them showing the difference, 14 of
    // 20 for the smallest case found, then the unit and the count it was stepped up to. A third
    // number of -1 means that there was no smaller case to speak of.
    f.reproduction = Reproduction{20, 20, 14, BoundaryUnit::Terms, 58300};
    // Long sentences are wrapped in the body, so the expected one goes through fitLines too; a
    // search for the unwrapped text would miss at the first break.
    const std::string recursion = fitLines(
        "  passes with 58 159 terms, fails with 58 160 terms: crashes from about 58 000 terms on, on every run from 58 "
        "300: the stack's start moves from run to run: likely recursion once per term\n");
    struct Case {
        const char* name;
        bool boundary;
        Reproduction reproduction;
        std::string said;  // "": no word of runs alone
    };
    // Two sentences can tell of the variation, and a report has at most one of them. The first row
    // keeps the boundary, which already names the count, so nothing on runs alone may follow; the
    // other rows drop it and depend on the reproduction.
    const Case cases[] = {
        {"stepped up by a count, said by the boundary", true, {20, 20, 14, BoundaryUnit::Terms, 58300}, ""},
        {"stepped up to an input as it was",
         false,
         {20, 20, 14, std::nullopt, 0},
         "  the smallest case found crashed on 14 of 20 runs alone; this one, larger, on every run: where the system "
         "places the program's memory moves from run to run\n"},
        {"every run of the smallest, some of one a count smaller",
         false,
         {20, 20, 20, std::nullopt, 0},
         "  the smallest case found crashed on 20 of 20 runs alone, one a little smaller on some; this one, larger, on "
         "every run: where the system places the program's memory moves from run to run\n"},
        {"no input on every run",
         false,
         {20, 3, -1, std::nullopt, 0},
         "  it crashed on 3 of 20 runs alone: where the system places the program's memory moves from run to run\n"},
        {"every run", false, {20, 20, -1, std::nullopt, 0}, ""},
        {"a kind that does not vary", false, {}, ""},
    };
    for (const Case& c : cases) {
        // A copy, so that a boundary dropped for one row is back for the next.
        Finding g = f;
        if (!c.boundary) g.boundary.reset();
        g.reproduction = c.reproduction;
        const std::string body = bodyOf(g, o);
        // Checked in both directions: the recursion sentence must be there with the boundary and
        // must be gone without it.
        EXPECT_EQ(body.find(recursion) != std::string::npos, c.boundary) << c.name << "\n" << body;
        if (c.said.empty()) {
            EXPECT_EQ(body.find("runs alone"), std::string::npos) << c.name << "\n" << body;
        } else {
            EXPECT_NE(body.find(fitLines(c.said)), std::string::npos) << c.name << "\n" << body;
        }
    }
    // A boundary the case kept does not lie above: nothing of every run.
    f.boundary->everyRunFrom = 58160;
    // everyRunFrom now equals the first failing count, 58 160. There is no range left in which the
    // crash varies, so a second number would only repeat the first.
    EXPECT_EQ(bodyOf(f, o).find("on every run from"), std::string::npos) << bodyOf(f, o);
    // A time: what varies is the time.
    Finding slow = plain("1 1\n1\n", verdict(DiffKind::TimeLimit), crash);
    // The difference showed on 17 of 20 runs, and -1 says that no smaller case stands behind this
    // one. For a time limit the sentence speaks of time, not of where memory is placed.
    slow.reproduction = Reproduction{20, 17, -1, std::nullopt, 0};
    slow.shrinking.state = Shrinking::State::Shrunk;
    slow.shrinking.result.text = slow.text;
    // The bound used while shrinking and the reference's 0.02 s are set because the sentence has
    // to name a time for a single try; it comes out as 2.00 s for these two.
    slow.shrinking.bound = TryBound(10);
    slow.run.expected.seconds = 0.02;
    EXPECT_NE(
        bodyOf(slow, o).find("  it took more than 2.00 s on 17 of 20 runs alone: its time varies from run to run\n"),
        std::string::npos)
        << bodyOf(slow, o);
}

// A memory tool's finding: its fault in place of the run, saved with its
// report, and reproduced under the tool.
TEST(Render, AMemoryToolsFinding) {
    // A finding made without plain(): no reference ran and the run has no outcome. The shrinking
    // keeps its default state, so although the text found is longer than the case no line about
    // shrinking is expected.
    Finding f;
    f.found.probe = ProbeWords{"memcheck", "memcheck", "memcheck.xml", "memcheck.txt", "-t x 50 + 5 s"};
    f.found.kind = "definitely lost";
    f.found.label = "mandatory #45 (3 x 6 + 3 x 6)";
    f.found.text = "1 1\n0\n+\n1 1\n0\n+\n1 1\n0\n";
    f.text = "1 1\n0\n";
    MemoryFault leak;
    leak.kind = MemoryFaultKind::DefinitelyLost;
    leak.bytes = 4;
    leak.blocks = 1;
    // The fault sits in the run itself, not in the list of further tools that f.tools holds. It is
    // therefore printed directly in the body, without a line "under memcheck:" and indented by two
    // spaces less than there.
    f.run.tool.faults = {leak};
    f.run.tool.report = "<valgrindoutput/>";
    // The command keeps the tool and its options in front of the program, and the report repeats
    // them, so that pasting it shows the same fault and not just a plain run.
    f.command = {"valgrind", "--leak-check=full", "--track-origins=yes", "./a.out"};
    f.saved.folder = "d";
    const Options o;
    // The leak has no stack, which gives both "(no stack)" and the advice to compile with -g.
    EXPECT_EQ(bodyOf(f, o),
              "  the input:\n"
              "    \"1 1\"\n"
              "    \"0\"\n"
              "  a leak of 4 bytes in 1 block (definitely lost), allocated at:\n"
              "    (no stack)\n"
              "  compile with -g to see the lines of your code\n"
              "  saved in d/\n"
              "  reproduce: valgrind --leak-check=full --track-origins=yes ./a.out < d/instance.txt\n");
    // The report that is saved opens with the label and the kind, and ends before the folder and
    // the command: it lies in that folder itself.
    EXPECT_EQ(savedReport(f, o),
              "mandatory #45 (3 x 6 + 3 x 6): definitely lost under memcheck\n"
              "  the input:\n"
              "    \"1 1\"\n"
              "    \"0\"\n"
              "  a leak of 4 bytes in 1 block (definitely lost), allocated at:\n"
              "    (no stack)\n"
              "  compile with -g to see the lines of your code\n");
    const std::vector<SavedFile> files = savedFiles(f, o);
    // Five files in place of a plain finding's nine, as there are no outputs to compare. The check
    // also guards the index below.
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[2].name, "memcheck.xml");
    // The tool's own report is stored as it came, not rendered.
    EXPECT_EQ(files[2].text, "<valgrindoutput/>");
}

// The report saved with a plain finding, and what actual.status holds.
TEST(Render, TheSavedReportAndStatus) {
    // The expected output is the reference's answer to "1 1\n5\n", two lines, of which the run
    // printed none; on standard error it is the other way round, which gives one section of each
    // sort.
    Finding f = plain("1 1\n5\n", verdict(DiffKind::Status, 0, 1), exited(1, "", "bad\n"));
    // The note on the rules must reach the saved report too, where it stands below the first line
    // as it does in the heading.
    f.found.outsideRules = true;
    const Options o;
    EXPECT_EQ(savedReport(f, o),
              "sizes #1 (300 x 300 + 300 x 300): exit status 1 instead of 0\n"
              "  outside the homework's rules: a correct solution need not agree\n"
              "  the input:\n"
              "    \"1 1\"\n"
              "    \"5\"\n"
              "  exit status: expected 0, got 1\n"
              "  standard output:\n"
              "    expected 2 lines, got nothing:\n"
              "      \"1 1\"\n"
              "      \"5\"\n"
              "  standard error:\n"
              "    expected nothing, got 1 line:\n"
              "      \"bad\"\n");
    struct Case {
        runner::Outcome outcome;
        Verdict v;
        const char* status;
    };
    runner::Outcome crash;
    crash.ending = runner::Ending::Signaled;
    crash.signal = 11;
    // No signal is set for this one: the 137 that is expected, 128 + 9, has to follow from the
    // ending alone. For the crash above it is 128 + 11 = 139.
    runner::Outcome slow;
    slow.ending = runner::Ending::TimeLimit;
    // The status a shell gives the run: a signal's is 128 and its number.
    for (const Case& c : {Case{exited(1), verdict(DiffKind::Status, 0, 1), "1\n"},
                          Case{crash, verdict(DiffKind::Crash, 0, 11), "139 (SIGSEGV)\n"},
                          Case{slow, verdict(DiffKind::TimeLimit),
                               "137 (SIGKILL, sent by the checker: over the time "
                               "limit)\n"}}) {
        // Outcome and verdict are changed together. The reference's answer in f.run.expected
        // stays, so expected.status is "0\n" in all three rounds.
        f.run.outcome = c.outcome;
        f.verdict = c.v;
        const std::vector<SavedFile> files = savedFiles(f, o);
        // The positions 4 and 7 below hold for this list of nine; the assertion stops the test
        // before a shorter one is indexed.
        ASSERT_EQ(files.size(), 9u);
        EXPECT_EQ(files[4].name, "expected.status");
        EXPECT_EQ(files[4].text, "0\n");
        EXPECT_EQ(files[7].name, "actual.status");
        EXPECT_EQ(files[7].text, c.status);
    }
}

// Where a finding was saved, what could not be saved, and the command that
// reproduces it: words quoted for the shell where they must be, a long one
// broken between its words.
TEST(Render, WhereItWasSavedAndHowToReproduceIt) {
    // One finding for the whole test. The blocks below replace its saved and command fields and
    // look at the end of the body, where both are told.
    Finding f = plain("1 1\n5\n", verdict(DiffKind::Status, 0, 1), exited(1));
    const std::string cut = "  saved in compare-failures/20261219-063633/";
    struct Case {
        const char* name;
        Saved saved;
        const char* said;
    };
    Saved notMade;
    // No folder was made, so the error stands in place of the folder, and there is no file for a
    // command to read.
    notMade.folderError = "could not make x: Permission denied";
    Saved already;
    already.folder = "in/one";
    // The case came from an earlier save and was run again: the report names that folder, and the
    // command reads the file already there.
    already.already = true;
    Saved partly;
    partly.folder = "s";
    // Without instance.txt the command would have no input to read, so it is left out. In the next
    // value just the report is missing: the save still does not count as a case, but the command
    // works and stays.
    partly.failed = {{"instance.txt", "Is a directory"}, {"report.txt", "No space left on device"}};
    Saved noReport;
    noReport.folder = "s";
    noReport.failed = {{"report.txt", "No space left on device"}};
    Saved elsewhere;
    elsewhere.folder = "case-2";
    // The folder asked for, told beside the one used when the two differ.
    elsewhere.wanted = "case";
    const Case cases[] = {
        {"not saved", notMade, "  not saved: could not make x: Permission denied\n"},
        {"saved before", already,
         "  the case saved in in/one/ (run again; not saved a second time)\n  reproduce: ./a.out < "
         "in/one/instance.txt\n"},
        {"no instance.txt: no command", partly,
         "  saved in s/, but not instance.txt (Is a directory), report.txt (No space left on device); so it is no "
         "saved case, and -i passes it over\n"},
        {"no report.txt", noReport,
         "  saved in s/, but not report.txt (No space left on device); so it is no saved case, and -i passes it "
         "over\n  reproduce: ./a.out < s/instance.txt\n"},
        {"-d there already", elsewhere,
         "  saved in case-2/ (case was there already)\n  reproduce: ./a.out < case-2/instance.txt\n"},
    };
    const Options o;
    for (const Case& c : cases) {
        f.saved = c.saved;
        const std::string body = bodyOf(f, o);
        const std::string said = c.said;
        // The sizes are unsigned: with a body shorter than the expected end the subtraction below
        // would wrap to a huge offset and substr would throw.
        ASSERT_GE(body.size(), said.size()) << c.name;
        EXPECT_EQ(body.substr(body.size() - said.size()), said) << c.name << "\n" << body;
        // The rest of the body must not speak of saving, so the folder or the failure is told
        // once.
        EXPECT_EQ(body.substr(0, body.size() - said.size()).find("saved"), std::string::npos) << c.name;
    }
    // The command runs the program as it was given, each word quoted where
    // it must be, and the case's file.
    f.saved = Saved{};
    f.saved.folder = "my saves/x";
    f.command = {"./my solution", "-v"};
    const std::string body = bodyOf(f, o);
    // Quoting works on whole words: the folder and the file name are joined first and quoted as
    // one path, the '<' stays outside the quotes for the shell to act on, and -v needs none.
    EXPECT_EQ(body.substr(body.find("  reproduce: ")), "  reproduce: './my solution' -v < 'my saves/x/instance.txt'\n");

    // A program built from a C source, which goes away with the checker: a
    // copy is saved with the case, and the command runs that copy (the
    // sanitizers' build too), unless it could not be saved.
    Options compiled;
    // A source together with program and sanitizerBuild describes two builds of it. Both have the
    // same file name, so the copy of the second is saved as main-sanitizers to keep the two apart.
    compiled.source = "main.c";
    compiled.program = {"/tmp/qelmora5-hw05-check-x/main", "-v"};
    compiled.sanitizerBuild = "/tmp/qelmora5-hw05-check-y/main";
    struct Build {
        std::vector<std::string> command;
        const char* name;
        const char* copyOf;
        const char* said;
    };
    // The copy to save is chosen by the build that the command runs. In the second row it is not
    // the command's first word but stands after valgrind and its option, and just that word is
    // replaced by the path in the folder.
    const Build builds[] = {
        {compiled.program, "main", "/tmp/qelmora5-hw05-check-x/main", "  reproduce: s/main -v < s/instance.txt\n"},
        {{"valgrind", "--leak-check=full", "/tmp/qelmora5-hw05-check-x/main", "-v"},
         "main",
         "/tmp/qelmora5-hw05-check-x/main",
         "  reproduce: valgrind --leak-check=full s/main -v < s/instance.txt\n"},
        {{"/tmp/qelmora5-hw05-check-y/main", "-v"},
         "main-sanitizers",
         "/tmp/qelmora5-hw05-check-y/main",
         "  reproduce: s/main-sanitizers -v < s/instance.txt\n"},
    };
    for (const Build& b : builds) {
        f.command = b.command;
        // Cleared in each round, since the round before ended with a failed copy.
        f.saved = Saved{};
        f.saved.folder = "s";
        const std::vector<SavedFile> files = savedFiles(f, compiled);
        EXPECT_EQ(files.back().name, b.name);
        // The file is listed with the path it is to be copied from, and it comes after the others
        // in the list.
        EXPECT_EQ(files.back().copyOf, b.copyOf);
        const std::string said = bodyOf(f, compiled);
        EXPECT_EQ(said.substr(said.find("  reproduce: ")), b.said);
        // When the copy fails, the command must name the build's own path again: s/main would not
        // exist.
        f.saved.failed = {{b.name, "No space left on device"}};
        const std::string unsaved = bodyOf(f, compiled);
        EXPECT_NE(unsaved.find(b.copyOf), std::string::npos) << unsaved;
    }
    // A program given as such is not copied.
    f.command = {"./a.out"};
    Options given;
    given.program = {"./a.out"};
    for (const SavedFile& file : savedFiles(f, given)) EXPECT_TRUE(file.copyOf.empty()) << file.name;
}

TEST(Render, ShellWordsAndLongCommands) {
    struct Case {
        const char* word;
        const char* quoted;
    };
    // Three forms of a word. Names, paths and the signs of the third row stay bare. Others go in
    // single quotes, where a quote inside closes them, follows escaped and opens them again: it's
    // becomes 'it'\''s'. A word with control bytes takes the form $'...', in which quotes and
    // backslashes are escaped with a backslash.
    const Case cases[] = {
        {"./a.out", "./a.out"},
        {"build/release/fixture_no_wrap", "build/release/fixture_no_wrap"},
        {"-x=1,2:3@4%5+", "-x=1,2:3@4%5+"},
        {"", "''"},
        {"my program", "'my program'"},
        {"it's", "'it'\\''s'"},
        {"$(touch made).c", "'$(touch made).c'"},
        // Control bytes, escape sequences among them, never as they are.
        {"a\tb\nc", "$'a\\tb\\nc'"},
        {"in\x1b[31m'x'\\.txt", "$'in\\x1b[31m\\'x\\'\\\\.txt'"},
        {"*", "'*'"},
        {"~user", "'~user'"},
    };
    for (const Case& c : cases) EXPECT_EQ(shellWord(c.word), c.quoted) << c.word;
    // commandLines takes its words as already quoted: "< in.txt" holds a space and still comes out
    // bare, as a redirection must.
    EXPECT_EQ(commandLines("  reproduce: ", {"./a.out", "-v", "< in.txt"}), "  reproduce: ./a.out -v < in.txt\n");
    // Broken before a word that would pass 160 characters with the " \" that
    // follows it, never inside one.
    const std::string long1(100, 'a');
    // The start has 13 characters, so with 100 more the line stands at 113. A space and 50 more
    // would make 164, past 160, and the second word moves to the next line, indented by four.
    const std::string long2(50, 'b');
    EXPECT_EQ(commandLines("  reproduce: ", {long1, long2, "< x"}),
              "  reproduce: " + long1 + " \\\n    " + long2 + " < x\n");
    // A word of 200 characters is too long for a line wherever it is put, so it stays on the first
    // one whole.
    const std::string huge(200, 'c');
    EXPECT_EQ(commandLines("  reproduce: ", {huge}), "  reproduce: " + huge + "\n");
}

// What -i passed over: a line for each reason, its first path (escaped)
// and how many more.
TEST(Render, WhatTheInputsPassedOver) {
    using genref::checker::PassedOver;
    // Three entries share a reason but do not follow one another. They must still be gathered into
    // one line, at the place of the first: x/1.out and 2 more.
    const std::vector<PassedOver> passed = {{"x/1.out", "an output"},
                                            {"x/notes\x1b.txt", "beside saved cases"},
                                            {"x/1.err", "an output"},
                                            {"x/2.out", "an output"}};
    EXPECT_EQ(passedOverLines(passed),
              "  passed over x/1.out and 2 more: an output\n  passed over x/notes\\x1b.txt: beside saved cases\n");
    EXPECT_EQ(passedOverLines({}), "");
}

TEST(Render, KindFolders) {
    // The number is filled to two digits, so the folders sort in order up to 99, and the spaces
    // become dashes while capital letters stay.
    EXPECT_EQ(kindFolder(2, "exit status 1 instead of 100"), "02-exit-status-1-instead-of-100");
    EXPECT_EQ(kindFolder(13, "killed by SIGSEGV outside the rules"), "13-killed-by-SIGSEGV-outside-the-rules");
    EXPECT_EQ(kindFolder(1, "memcheck definitely lost"), "01-memcheck-definitely-lost");
    // A space and a bracket together give a single dash, and the bracket at the end leaves none
    // behind.
    EXPECT_EQ(kindFolder(3, "wrong message on standard error (status 100)"),
              "03-wrong-message-on-standard-error-status-100");
}

// A result whose reference figures follow from its own: a hundredth of the time and half of the
// memory. The figures expected below can be worked out from the numbers passed in.
InstanceResult result(const char* family, const Verdict& v, double seconds, uint64_t memory, bool outside = false) {
    InstanceResult r;
    r.family = family;
    r.label = std::string(family) + " #1";
    r.verdict = v;
    // The kind stays empty for an instance that agrees; the tally groups those that differ under
    // it.
    if (v.kind != DiffKind::None) r.kind = describe(v);
    r.seconds = seconds;
    r.memory = memory;
    r.referenceSeconds = seconds / 100;
    r.referenceMemory = memory / 2;
    r.outsideRules = outside;
    return r;
}

// The end of a run: the counts and each kind, apart within the homework's
// rules and outside them; the figures of time and memory; the seed.
TEST(Render, TheSummaryTheFiguresAndTheSeed) {
    // Whether an instance is valid or bad input follows from the expected status, not from the
    // family: the four have 0, 100, 100 and 0, which gives 2 of each. The one in zero-counts is
    // counted apart, as it lies outside the rules.
    Tally tally;
    tally.add(0, result("mandatory", verdict(DiffKind::None, 0), 0.01, 1 << 20), "");
    tally.add(1, result("mandatory", verdict(DiffKind::Status, 100, 0), 0.02, 2 << 20), "x");
    tally.add(2, result("bad-input", verdict(DiffKind::Status, 100, 0), 1.5, 3 << 20), "y");
    tally.add(3, result("zero-counts", verdict(DiffKind::Status, 0, 100), 0.03, 1 << 20, true), "0 0");
    InstanceResult skipped;
    // A skipped instance counts for itself: the summary still says 4 instances, and its label,
    // which holds an escape byte, is printed escaped.
    skipped.skipped = true;
    skipped.skipReason = "the reference program (-r) was killed by SIGSEGV";
    skipped.label = "in/\x1b[2J.txt";
    tally.add(4, skipped, "");
    EXPECT_EQ(summary(tally),
              "\n4 instances: 1 agree, 3 differ (2 valid, 2 bad input); 1 skipped\n"
              "  skipped 1 instance: the reference program (-r) was killed by SIGSEGV (in/\\x1b[2J.txt)\n"
              "  homework: 1 agree, 2 differ; outside the homework's rules (the strict tier, own inputs that break "
              "them): 1 of 1 differ (a correct solution need not agree)\n"
              "       2  exit status 0 instead of 100\n"
              "       1  exit status 100 instead of 0 (outside the homework's rules)\n");
    // The text before the coloured part is a line break, 13 characters of "4 instances: " and 9 of
    // "1 agree, ", 23 in all. The position also proves that "1 agree" has no colour while
    // something differs.
    EXPECT_EQ(summary(tally, true).find("\033[1;31m3 differ\033[0m"), 23u);
    // Without -k, a line for each kind besides the one shown.
    EXPECT_EQ(alsoLines(tally, tally.kinds()[0]),
              "  also: exit status 100 instead of 0 (outside the homework's rules) on 1 instance; -k shows each\n");
    // The kind passed in is the one already shown, and it is left out. With nullptr below none was
    // shown, both are listed, and the hint at -k stands on the last line alone.
    EXPECT_EQ(alsoLines(tally, tally.kinds()[1]),
              "  also: exit status 0 instead of 100 on 2 instances; -k shows each\n");
    EXPECT_EQ(alsoLines(tally, nullptr),
              "  also: exit status 0 instead of 100 on 2 instances\n"
              "  also: exit status 100 instead of 0 (outside the homework's rules) on 1 instance; -k shows each\n");
    // A run that shows a difference names no other instance in its figures,
    // which would be taken for the difference's own.
    Options o;
    // Of the four times 10, 20, 30 and 1500 ms the median is the upper of the two in the middle,
    // 30.0 ms; of 1, 1, 2 and 3 MiB it is 2.0. The skipped instance takes no part: a fifth time of
    // zero would move the median to 20 ms.
    EXPECT_EQ(
        figuresText(tally, o),
        "  time:   yours median 30.0 ms, largest 1.50 s; the reference (in-process) median 0.300 ms, largest 15.0 "
        "ms\n"
        "  memory: yours median 2.0 MiB, largest 3.0 MiB; the reference median 1.0 MiB, largest 1.5 MiB (its "
        "arrays and buffers)\n");
    o.reference = "./ref";
    // With a reference program set the figures name it as such, in place of "in-process".
    EXPECT_NE(figuresText(tally, o).find("the reference (program) median"), std::string::npos);
    EXPECT_EQ(figuresText(Tally{}, o), "");
    o.seed = 7;
    EXPECT_EQ(seedLine(o), "  seed 7 (-S 7 repeats this run)\n");
    o.inputs = {"in.txt"};
    // Given inputs bring no seed line, although the seed is still 7.
    EXPECT_EQ(seedLine(o), "");
    Tally agreeing;
    agreeing.add(0, result("mandatory", verdict(DiffKind::None, 0), 0.01, 1 << 20), "");
    // An expected status of 255 is counted as ending with the allocation report, neither valid nor
    // bad input, although the family is called bad-input.
    agreeing.add(1, result("bad-input", verdict(DiffKind::None, 255), 0.01, 1 << 20), "");
    EXPECT_EQ(summary(agreeing, true),
              "\n2 instances: \033[1;32m2 agree\033[0m (1 valid, 0 bad input, 1 ending with the allocation report)\n");
    EXPECT_EQ(alsoLines(agreeing, nullptr), "");
    // Fresh options, because o names a reference program by now. Nothing differs in this run, so
    // the largest figures may name their instance; both instances tie, and the first one is named.
    EXPECT_EQ(figuresText(agreeing, Options{}),
              "  time:   yours median 10.0 ms, largest 10.0 ms (mandatory #1); the reference (in-process) median 0.100 "
              "ms, largest 0.100 ms\n"
              "  memory: yours median 1.0 MiB, largest 1.0 MiB (mandatory #1); the reference median 512 KiB, largest "
              "512 KiB (its arrays and buffers)\n");
}

TEST(Render, TheAnnouncement) {
    Options o;
    o.program = {"./my solution"};
    o.families = {"mandatory", "layout"};
    // This is the count of the random family mandatory; layout brings 105 instances of its own.
    // The 125 in the announcement is their sum, so it changes when layout gains or loses a case.
    o.randomCount = 20;
    o.jobs = 15;
    o.seed = 7;
    std::string error;
    const std::optional<Plan> plan = Plan::make(o, &error);
    // Without a plan there is nothing to announce, and reading through an empty optional below
    // would be undefined.
    ASSERT_TRUE(plan) << error;
    EXPECT_EQ(announcement(o, *plan),
              "Checking './my solution' on 125 instances (mandatory 20, layout 105), 15 at a "
              "time, seed 7\n");
}

// What a memory tool did with its sample.
TEST(Render, AMemoryToolsSample) {
    // The sample is filled in by hand and changed between the checks, so fields set for one check,
    // such as the medians, are still there in the next.
    ToolSample s;
    s.tool = ProbeWords{"memcheck", "memcheck", "memcheck.xml", "memcheck.txt", "-t x 50 + 5 s"};
    s.planned = 250;
    s.run = 250;
    s.medianSeconds = 0.5;
    s.medianMemory = 9 << 20;
    EXPECT_EQ(sampleLines(s),
              "  memcheck: 250 runs of a sample of 250, median 500.0 ms and 9.0 MiB under memcheck (not "
              "in the figures of the plain runs)\n");
    // One run tests the singular, "1 run". The two notes follow in a fixed order, the unfinished
    // runs first, and print their numbers as given: 48 is not held against the single run.
    s.run = 1;
    s.budgetReached = true;
    s.unfinished = 1;
    s.reachable = 48;
    EXPECT_EQ(sampleLines(s),
              "  memcheck: 1 run of a sample of 250 (stopped at its budget of 60.00 s), median 500.0 ms and 9.0 MiB "
              "under memcheck (not in the figures of the plain runs)\n"
              "  note: memcheck did not finish 1 run within its limit of -t x 50 + 5 s\n"
              "  note: 48 runs end with memory still reachable (not freed before exit); not a fault\n");
    // With no run there is no median to tell, although medianSeconds and medianMemory still hold
    // their old values.
    s.run = 0;
    s.budgetReached = false;
    s.unfinished = 0;
    s.reachable = 0;
    EXPECT_EQ(sampleLines(s), "  memcheck: 0 runs of a sample of 250\n");
    // A reason for not running takes the place of all the counts, including the planned 250.
    s.notRun = "no temporary folder for its reports";
    EXPECT_EQ(sampleLines(s), "  memcheck: not run: no temporary folder for its reports\n");
}

}  // namespace
}  // namespace genref::checker
