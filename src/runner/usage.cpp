/*
 * Reads the CPU time of another process while it runs, works out a process limit for a program,
 * and builds the sentences that say why a run was ended or could not start. CpuClock looks up the
 * clock once, when constructed, and each call of seconds() reads it afresh. The wording functions
 * take the figures from their caller, except outOfResourcesWords, which asks the system for this
 * process's current limits. No state is shared between calls.
 */
#include "runner/usage.h"

#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "runner/process_tree.h"
#include "runner/program_start.h"

namespace genref::runner::detail {

namespace {

// The return converts the buffer to a std::string, so the text outlives the local array. A longer
// number is cut at 63 characters.
std::string fixed2(double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.2f", value);
    return text.data();
}

// Uses a larger unit only when it divides exactly, so no figure is rounded: 67108864 gives "64
// MiB", 1572864 gives "1536 KiB" and 1536 gives "1536 bytes". Zero divides by everything, so it is
// excluded to read "0 bytes".
std::string bytesWords(uint64_t bytes) {
    constexpr uint64_t kKiB = 1024;
    constexpr uint64_t kMiB = kKiB * 1024;
    if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

CpuClock::CpuClock([[maybe_unused]] pid_t pid) {
#if defined(__linux__)
    valid_ = clock_getcpuclockid(pid, &clock_) == 0;
#endif
}

double CpuClock::seconds() const {
#if defined(__linux__)
    timespec now{};
    // The read can fail even after a successful lookup, since the process may have ended in
    // between; callers must test for a negative result before comparing it with a limit.
    if (valid_ && clock_gettime(clock_, &now) == 0) {
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
#endif
    return -1;
}

uint64_t processLimitFor(uint64_t processes) {
    if (processes == 0) return 0;
    const uint64_t tasks = systemTasks();
    // With 300 tasks running and 256 allowed, the limit is 556.
    return tasks == 0 ? 0 : tasks + processes;
}

std::string cpuLimitWords(double seconds) { return "it used more than " + fixed2(seconds) + " s of CPU time"; }

std::string wallLimitWords(double wallSeconds, double cpuSeconds) {
    return "it was still running after " + fixed2(wallSeconds) + " s (wall clock), having used " + fixed2(cpuSeconds) +
           " s of CPU time";
}

std::string idleLimitWords(double idleSeconds, bool readAll) {
    std::array<char, 64> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f", idleSeconds);
    return std::string(readAll ? "it had read all its input and then" : "it left part of its input unread and") +
           " neither used the CPU nor wrote anything for " + seconds.data() + " s: it was waiting";
}

std::string processLimitWords(uint64_t processes) {
    return "it had more than " + std::to_string(processes) + (processes == 1 ? " process" : " processes") + " at once";
}

std::string fileLimitWords(uint64_t bytes) { return "it tried to write a file larger than " + bytesWords(bytes); }

std::string parentKilledWords() { return "it killed its parent process, the checker's"; }

std::string outOfResourcesWords(OutOfResources::Resource resource, int error) {
    // An empty string means unlimited or unreadable, and the messages below then name no figure.
    const auto softLimit = [](Resource which) -> std::string {
        rlimit limit{};
        if (getrlimit(which, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
        return std::to_string(limit.rlim_cur);
    };
    switch (resource) {
        case OutOfResources::Resource::Descriptors: {
            // ENFILE is the system-wide table being full, so raising this process's own limit
            // would not help.
            if (error == ENFILE) {
                return "the system has run out of open files (all its programs together): close some, or run "
                       "fewer programs at once";
            }
            const std::string most = softLimit(RLIMIT_NOFILE);
            return "the checker has run out of open files: it may have " + (most.empty() ? "only so many" : most) +
                   " at once (ulimit -n), and each program it runs at once takes up to " +
                   std::to_string(kDescriptorsPerRun) +
                   ": raise the limit (e.g. ulimit -n 4096) or run fewer programs at once";
        }
        case OutOfResources::Resource::Processes: {
            const std::string most = softLimit(RLIMIT_NPROC);
            return "the checker could not start a process: " +
                   (most.empty() ? std::string("the system's limit of processes is reached")
                                 : "the user may have " + most +
                                       " processes and threads at once (ulimit -u), the checker's and the programs' "
                                       "together, or the system's limit is reached") +
                   ": raise the limit (e.g. ulimit -u 4096) or run fewer programs at once";
        }
        case OutOfResources::Resource::Memory: break;
    }
    return "the checker could not start a process: the system is out of memory";
}

std::string outputLimitWords(uint64_t bytes) {
    return "it wrote more than " + bytesWords(bytes) + " to standard output";
}

}  // namespace genref::runner::detail
