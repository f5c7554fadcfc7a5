// Whether a program's run agrees with the reference, and if not, in what way.
#pragma once

#include <string>

#include "checker/reference/reference.h"
#include "runner/runner.h"

namespace genref::checker {

// The ways a run can differ, most serious first: a run that crashed or was
// stopped is that, whatever it wrote; otherwise the exit status, then
// standard output, then standard error.
enum class DiffKind {
    None,
    CouldNotStart,
    Crash,        // killed by a signal
    TimeLimit,    // still running at the time limit
    OutputLimit,  // wrote far more than the reference
    OtherLimit,   // over another limit of the run (processes, file size): Verdict::limitWords
    Status,       // exit status differs
    Output,       // same status, standard output differs
    Message,      // same status and output, standard error differs
};

struct Verdict {
    DiffKind kind = DiffKind::None;
    int expectedStatus = 0;
    int exitStatus = 0;      // the program's, when it exited
    int signal = 0;          // Crash: the signal that ended it
    std::string limitWords;  // OtherLimit: the limit, e.g. "it had more than 256 processes at once"
};

Verdict judge(const Expected& expected, const runner::Outcome& actual);

// Whether two differences are of the same kind, as shrinking must keep it:
// the same kind, the same signal, the same pair of statuses.
bool sameDifference(const Verdict& a, const Verdict& b);

// A short name of the difference for summaries: "exit status 0 instead of
// 100", "killed by SIGSEGV", "wrong output", ...
std::string describe(const Verdict& v);

// What a signal usually means in a student's program.
std::string signalMeaning(int signal);

}  // namespace genref::checker
