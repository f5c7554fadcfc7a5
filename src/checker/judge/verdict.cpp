/*
 * Compares a finished run with the expected answer and puts the result into words. judge reduces
 * the pair to one kind plus the details that kind needs, sameDifference compares two such verdicts
 * on those details, and describe and signalMeaning turn them into text. Nothing is kept between
 * calls, so a verdict stands by itself.
 */
#include "checker/judge/verdict.h"

#include <csignal>

namespace genref::checker {

Verdict judge(const Expected& expected, const runner::Outcome& actual) {
    Verdict v;
    v.expectedStatus = expected.status;
    switch (actual.ending) {
        case runner::Ending::CouldNotStart: v.kind = DiffKind::CouldNotStart; return v;
        case runner::Ending::Signaled:
            v.kind = DiffKind::Crash;
            v.signal = actual.signal;
            return v;
        case runner::Ending::TimeLimit: v.kind = DiffKind::TimeLimit; return v;
        case runner::Ending::OutputLimit: v.kind = DiffKind::OutputLimit; return v;
        case runner::Ending::ResourceLimit:
            v.kind = DiffKind::OtherLimit;
            v.limitWords = actual.limitWords;
            return v;
        case runner::Ending::Exited: break;
    }
    // From here the program ended by itself, so its status and texts can be compared. The first
    // mismatch decides: status 0 instead of 100 is a Status difference even when the output is
    // wrong too. With no mismatch the kind stays None.
    v.exitStatus = actual.status;
    if (actual.status != expected.status) {
        v.kind = DiffKind::Status;
    } else if (actual.out != expected.out) {
        v.kind = DiffKind::Output;
    } else if (actual.err != expected.err || actual.errTruncated) {
        // A truncated standard error counts as different even when the part that was kept equals
        // the expected text.
        v.kind = DiffKind::Message;
    }
    return v;
}

// The details that count depend on the kind: exit 0 instead of 100 and exit 0 instead of 255 are
// two differences. For Output and Message the program's own status needs no test, because judge
// sets these kinds only when it equals the expected one.
bool sameDifference(const Verdict& a, const Verdict& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case DiffKind::Crash: return a.signal == b.signal;
        case DiffKind::OtherLimit: return a.limitWords == b.limitWords;
        case DiffKind::Status: return a.exitStatus == b.exitStatus && a.expectedStatus == b.expectedStatus;
        case DiffKind::Output:
        case DiffKind::Message: return a.expectedStatus == b.expectedStatus;
        default: return true;
    }
}

std::string describe(const Verdict& v) {
    switch (v.kind) {
        case DiffKind::None: return "agrees";
        case DiffKind::CouldNotStart: return "could not be started";
        case DiffKind::Crash: return "killed by " + runner::signalName(v.signal);
        case DiffKind::TimeLimit: return "over the time limit";
        case DiffKind::OutputLimit: return "wrote far more than expected";
        case DiffKind::OtherLimit: return "stopped at a limit: " + v.limitWords;
        case DiffKind::Status:
            return "exit status " + std::to_string(v.exitStatus) + " instead of " + std::to_string(v.expectedStatus);
        case DiffKind::Output:
            return v.expectedStatus == 0
                       ? "wrong result on standard output"
                       : "unexpected standard output (status " + std::to_string(v.expectedStatus) + ")";
        case DiffKind::Message:
            return v.expectedStatus == 0
                       ? "unexpected standard error"
                       : "wrong message on standard error (status " + std::to_string(v.expectedStatus) + ")";
    }
    return "differs";
}

std::string signalMeaning(int signal) {
    switch (signal) {
        case SIGSEGV: return "a crash, often a stack overflow from deep recursion or an index out of bounds";
        case SIGBUS: return "a crash on a bad memory access";
        case SIGABRT: return "abort(), for instance a failed assert or a heap corruption that the C library found";
        case SIGFPE: return "an arithmetic fault, for instance a division by zero";
        case SIGILL: return "an illegal instruction";
        case SIGKILL: return "killed from outside, for instance by the system when memory ran out";
        case SIGPIPE: return "it wrote to a pipe that nobody reads";
        default: return "ended by a signal";
    }
}

}  // namespace genref::checker
