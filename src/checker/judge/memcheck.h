// Running a solution under valgrind's memcheck and reading what it found:
// the command line, the XML report read into memory faults, whether two runs
// show the same fault (for shrinking), and the first fault in a few lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.h"

namespace genref::checker {

// The exit status valgrind gives a run in which it found errors, in place of
// the program's own. Not one of the homework's statuses (0, 100, 255).
inline constexpr int kMemcheckErrorStatus = 99;

struct FoundValgrind {
    std::string path;     // valgrind's file; empty when there is none
    std::string message;  // when there is none: for the user, naming the package
};

// valgrind as run() finds it: in the PATH of this process.
FoundValgrind findValgrind();
// The same, with the value of PATH given.
FoundValgrind findValgrind(const std::string& searchPath);

// The argv that runs `program` (its argv) under memcheck, with the report in
// XML written to `reportPath`: a full leak check, definite and indirect
// leaks counted as errors, valgrind's own words kept off the program's
// standard error, child processes neither traced nor reporting.
//
// The exit status of such a run is the program's own unless memcheck found
// errors: then it is kMemcheckErrorStatus, and the program's status is lost.
//
// `trackOrigins` names, for a use of an uninitialised value, where the value
// came from; it makes memcheck slower and larger, so that it suits the
// reruns of a fault better than a sample of many runs.
std::vector<std::string> memcheckCommand(const std::string& valgrind, const std::string& reportPath,
                                         const std::vector<std::string>& program, bool trackOrigins);

enum class MemoryFaultKind {
    DefinitelyLost,  // a block no pointer leads to, at the end of the run
    IndirectlyLost,  // a block only lost blocks lead to
    InvalidRead,     // outside any block: past its end, or freed
    InvalidWrite,
    Uninitialised,   // a jump, an address or a system call that depends on a value never set
    InvalidFree,     // freed twice, or not from malloc
    MismatchedFree,  // free of new, delete of malloc, delete of new[], ...
    // A runtime error of UndefinedBehaviorSanitizer (-A): a signed overflow,
    // a shift too far, ...; memcheck has none.
    UndefinedBehaviour,
    Other,  // any other error of memcheck's: overlapping memcpy, a jump to nowhere, ...
};

struct StackFrame {
    std::string function;  // empty where valgrind does not know it
    std::string file;      // the source file, where the object has debug information
    uint64_t line = 0;     // with `file`
    std::string object;    // the program or library the code is in
};

struct MemoryFault {
    MemoryFaultKind kind = MemoryFaultKind::Other;
    std::string what;  // valgrind's words, e.g. "Invalid read of size 4"
    // The bytes read or written, the bytes lost, or the size of the block
    // freed; 0 where valgrind does not say.
    uint64_t bytes = 0;
    uint64_t blocks = 0;            // for a leak: the blocks lost
    std::vector<StackFrame> stack;  // where it happened; for a leak, where the block was allocated
    struct Aside {
        std::string what;  // e.g. "Address 0x4a4205c is 0 bytes after a block of size 16 alloc'd"
        std::vector<StackFrame> stack;
    };
    // What valgrind adds: where the block was allocated or freed, or where an
    // uninitialised value came from.
    std::vector<Aside> asides;
};

struct MemcheckReport {
    // The report began as a report of memcheck's. False when there is no
    // report at all: valgrind did not start the program, or wrote nothing.
    bool readable = false;
    // The report ran to its end: valgrind saw the program exit and wrote its
    // leak check. False when the run was stopped (a time limit, a signal) or
    // the file was cut short; the faults before the cut are kept.
    bool complete = false;
    // In order of seriousness: errors during the run in the order memcheck
    // met them, then definite leaks, then indirect ones.
    std::vector<MemoryFault> faults;
    // Blocks still reachable at the end, or reachable only through a pointer
    // into their middle ("possibly lost"). A note, not a fault: a solution
    // may exit() on bad input without freeing what it still holds.
    uint64_t reachableBytes = 0;
    uint64_t reachableBlocks = 0;
};

// Reads memcheck's XML report. Never fails: a malformed or truncated report
// gives what could be read before the fault.
MemcheckReport parseMemcheckReport(std::string_view xml);

// Whether `candidate` still shows the fault that `original` shows first, as
// shrinking must keep it: one of its faults has the same kind and happens at
// the same place, the innermost frame in the program's own code (not in
// valgrind's or a shared library's) with the same function, file and line.
// Sizes may differ: a smaller input leaks fewer bytes.
bool showsSameFault(const std::vector<MemoryFault>& original, const std::vector<MemoryFault>& candidate);

// The first fault in at most 4 short lines, without line breaks, e.g.
//   a leak of 24 bytes in 1 block (definitely lost), allocated at:
//     new_values (solution.c:188) <- multiply (solution.c:238) <- read_term (solution.c:293) <- ...
// with "compile with -g to see the lines of your code" last when no frame of
// the program's own code names a file. Empty when there is no fault.
std::vector<std::string> describeFirstFault(const std::vector<MemoryFault>& faults);

// A fault that a tool (memcheck, the sanitizers) showed in a case, in words
// for --json: the tool, the kind's name and describeFirstFault's lines.
struct MemoryFinding {
    std::string tool;
    std::string kind;
    std::vector<std::string> lines;
};

// How serious a kind is, the most serious lowest: writes and reads outside
// a block, bad frees, uninitialised values, undefined behaviour, any other
// error, then leaks, so that a read past an array's end on every valid input
// is shown before a leak on bad input.
int seriousness(MemoryFaultKind kind);

// A short name of the kind for summaries: "definitely lost", "invalid read",
// "undefined behaviour", ...
std::string kindName(MemoryFaultKind kind);

}  // namespace genref::checker
