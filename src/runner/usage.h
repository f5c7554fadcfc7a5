// What a running program uses, watched while it runs: its CPU time; and the
// words for a limit that ended a run.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "runner/runner.h"

namespace genref::runner::detail {

// The CPU time (user and system, every thread) of a running process. On
// Linux it is read from the process's CPU-time clock, which any process may
// read; elsewhere it is not known until the process has been reaped (the
// program's RLIMIT_CPU stands in).
class CpuClock {
public:
    CpuClock() = default;
    explicit CpuClock(pid_t pid);
    // The seconds used so far, or a negative number when not known (no
    // clock here, or the process is gone).
    double seconds() const;

private:
#if defined(__linux__)
    clockid_t clock_{};
    bool valid_ = false;
#endif
};

// The limit on processes that a program gets as RLIMIT_NPROC: the system's
// tasks now plus `processes`, or 0 (none) where the tasks are not known.
// RLIMIT_NPROC counts every task of the user, who runs some of the system's
// tasks: the program may start at least `processes` more. Root is not bound
// by it. (A keeper that makes a user namespace of the run's own sets it to
// the run's limit exactly.)
uint64_t processLimitFor(uint64_t processes);

// "it used more than 10.00 s of CPU time"
std::string cpuLimitWords(double seconds);
// "it was still running after 30.00 s (wall clock), having used 0.01 s of CPU time"
std::string wallLimitWords(double wallSeconds, double cpuSeconds);
// "it had read all its input and then neither used the CPU nor wrote
// anything for 3.0 s: it was waiting"; without `readAll`, "it left part of
// its input unread and neither ..."
std::string idleLimitWords(double idleSeconds, bool readAll);
// "it had more than 256 processes at once"
std::string processLimitWords(uint64_t processes);
// "it tried to write a file larger than 64 MiB"
std::string fileLimitWords(uint64_t bytes);
// "it wrote more than 1 MiB to standard output"
std::string outputLimitWords(uint64_t bytes);
// "it killed its parent process, the checker's"
std::string parentKilledWords();
// The descriptors a run holds at most, while its program starts.
inline constexpr int kDescriptorsPerRun = 11;
// Why this process could not start a run, the limit named and what to change.
std::string outOfResourcesWords(OutOfResources::Resource resource, int error);

}  // namespace genref::runner::detail
