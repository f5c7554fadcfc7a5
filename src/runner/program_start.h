// The child's side of a run: from the fork to the exec of the program, and
// the reports that come back through a run's report pipe.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <string>

namespace genref::runner::detail {

// The resource limits a program starts with (setrlimit before the exec);
// 0 leaves one as the caller has it. Plain numbers, so that the spawner's
// requests carry them as they are.
struct ProgramLimits {
    uint64_t addressSpace = 0;  // RLIMIT_AS, bytes
    uint64_t cpuSeconds = 0;    // RLIMIT_CPU soft limit; the hard one is a second more
    uint64_t fileBytes = 0;     // RLIMIT_FSIZE
    uint64_t processes = 0;     // RLIMIT_NPROC
    uint64_t openFiles = 0;     // RLIMIT_NOFILE
};

// What comes through the report pipe, one fixed-size record at a time: the
// child writes StartFailed when it cannot become the program (an exec that
// succeeds closes its copy of the pipe without a word); the run's keeper
// writes Started once it has forked the child (or StartFailed when it could
// not) and Ended once the program and everything it started have ended. A
// spawner writes Forked once it has forked the keeper (or StartFailed when
// it could not); the keeper's first report may come before it.
enum class StartStep : int32_t { MemoryLimit, OtherLimits, StandardStreams, Exec, Fork };
enum class ReportKind : int32_t { StartFailed = 1, Started, Ended, Forked };
// The limit at which the keeper ended the run itself.
enum class KeeperLimit : int32_t { None, CpuTime, Processes, Idle };
struct Report {
    ReportKind kind = ReportKind::StartFailed;
    StartStep step = StartStep::Exec;       // StartFailed
    int32_t error = 0;                      // StartFailed: the errno
    int32_t pid = 0;                        // Started
    int32_t status = 0;                     // Ended: the wait status
    KeeperLimit limit = KeeperLimit::None;  // Ended
    int32_t requested = 0;                  // Ended: 1 when the caller's request ended the program
    int32_t unused = 0;
    int64_t userMicros = 0;  // Ended: the program's rusage
    int64_t systemMicros = 0;
    int64_t maxRss = 0;
    // Ended: the processes of the run still running when the program ended
    // by itself, which the keeper then ended.
    int64_t processesLeft = 0;
    // Ended, when a signal of a file-size limit ended the program: the bytes
    // it had written with write calls, to any file or pipe; -1 when not known.
    int64_t written = -1;
};
static_assert(sizeof(Report) <= PIPE_BUF, "a report is written at once");

// Everything the child needs, prepared before the fork: between fork and
// exec the child of a threaded process may only call async-signal-safe
// functions (no allocation, no locks).
struct ChildPlan {
    const char* path;
    char* const* argv;
    int input;
    int output;
    int errors;
    int report;
    ProgramLimits limits;
    pid_t parent;
    int descriptorLimit;  // descriptors are below it
};

// In the child after the fork: a process group of its own, signals at their
// default, the limits, the standard streams, no other descriptor, then the
// exec. A step that fails writes a StartFailed report and ends the child.
[[noreturn]] void becomeProgram(const ChildPlan& plan);

// Closes every descriptor from 3 on but the `count` in `keep` (at most 12;
// -1 stands for none), those below `limit` at least.
void closeAllBut(const int* keep, int count, int limit);

// Why a program did not start, in words, from the report of the step that
// failed.
std::string startErrorWords(const Report& report);

// The limit to ask for: `requested`, but not above the hard limit that this
// process has for `resource` (which an unprivileged child could not raise).
// 0 stays 0 (no limit).
// (The type of RLIMIT_AS and its kind: an enum in glibc, int elsewhere.)
using Resource = decltype(RLIMIT_AS);
uint64_t withinHardLimit(Resource resource, uint64_t requested);

}  // namespace genref::runner::detail
