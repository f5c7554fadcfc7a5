#include "runner/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>

#include "runner/program_path.h"

namespace genref::runner::detail {

namespace {

[[noreturn]] void fail(const ChildPlan& plan, StartStep step) {
    Report report;
    report.kind = ReportKind::StartFailed;
    report.step = step;
    report.error = errno;
    const ssize_t ignored = write(plan.report, &report, sizeof report);
    static_cast<void>(ignored);
    _exit(127);
}

bool setLimit(Resource resource, uint64_t soft, uint64_t hard) {
    const rlimit limit{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
    return setrlimit(resource, &limit) == 0;
}

void setLimits(const ChildPlan& plan) {
    const ProgramLimits& l = plan.limits;
    if (l.addressSpace != 0 && !setLimit(RLIMIT_AS, l.addressSpace, l.addressSpace)) {
        fail(plan, StartStep::MemoryLimit);
    }
    if (l.cpuSeconds != 0) {
        // SIGXCPU at the soft limit, SIGKILL at the hard one (where the
        // caller's own hard limit allows a second more).
        rlimit current{};
        const bool known = getrlimit(RLIMIT_CPU, &current) == 0;
        uint64_t hard = l.cpuSeconds + 1;
        if (known && current.rlim_max != RLIM_INFINITY) hard = std::min<uint64_t>(hard, current.rlim_max);
        if (!setLimit(RLIMIT_CPU, std::min(l.cpuSeconds, hard), hard)) fail(plan, StartStep::OtherLimits);
    }
    if (l.fileBytes != 0 && !setLimit(RLIMIT_FSIZE, l.fileBytes, l.fileBytes)) fail(plan, StartStep::OtherLimits);
    if (l.processes != 0 && !setLimit(RLIMIT_NPROC, l.processes, l.processes)) fail(plan, StartStep::OtherLimits);
    if (l.openFiles != 0 && !setLimit(RLIMIT_NOFILE, l.openFiles, l.openFiles)) fail(plan, StartStep::OtherLimits);
    // A crash leaves no core file behind: a run of thousands would fill
    // the folder, and the crash is reported anyway.
    setLimit(RLIMIT_CORE, 0, 0);
}

}  // namespace

// Close-on-exec guards only the descriptors that were opened with it: other
// code of this process (a library, the sanitizers' runtime, the process that
// started this one) may leave others open, which the program must not get;
// and a keeper, which does not exec, would hold every descriptor of the
// process it was forked from, other runs' pipes among them.
void closeAllBut(const int* keep, int count, int limit) {
    std::array<int, 12> kept{};
    int n = 0;
    for (int i = 0; i < count && n < static_cast<int>(kept.size()); ++i) {
        // None (-1) is no descriptor to keep.
        if (keep[i] < 0) continue;
        // In order, by insertion: a few at most.
        int j = n;
        for (; j > 0 && kept[static_cast<std::size_t>(j - 1)] > keep[i]; --j) {
            kept[static_cast<std::size_t>(j)] = kept[static_cast<std::size_t>(j - 1)];
        }
        kept[static_cast<std::size_t>(j)] = keep[i];
        ++n;
    }
#if defined(__linux__) && defined(SYS_close_range)
    // One call between each two kept; kernels before 5.9 do not have it.
    bool closed = true;
    unsigned from = 3;
    for (int i = 0; i < n && closed; ++i) {
        const auto k = static_cast<unsigned>(kept[static_cast<std::size_t>(i)]);
        if (k < from) continue;
        if (k > from) closed = syscall(SYS_close_range, from, k - 1, 0U) == 0;
        from = k + 1;
    }
    if (closed && syscall(SYS_close_range, from, ~0U, 0U) == 0) return;
#endif
    for (int fd = 3; fd < limit; ++fd) {
        if (std::find(kept.begin(), kept.begin() + n, fd) == kept.begin() + n) close(fd);
    }
}

void becomeProgram(const ChildPlan& plan) {
    setpgid(0, 0);
#if defined(__linux__)
    // Killed when its keeper dies (something killed it: the keeper waits
    // until the program has ended). A keeper that died before this call
    // sends no signal any more: end at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != plan.parent) _exit(127);
#endif
    // Ignored signals (SIGPIPE above all) and the blocked mask would pass
    // through exec; the program starts with neither.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setLimits(plan);
    if (dup2(plan.input, 0) < 0 || dup2(plan.output, 1) < 0 || dup2(plan.errors, 2) < 0) {
        fail(plan, StartStep::StandardStreams);
    }
    // The report pipe stays for a failed exec; a successful one closes it.
    closeAllBut(&plan.report, 1, plan.descriptorLimit);
    execv(plan.path, plan.argv);
    fail(plan, StartStep::Exec);
}

std::string startErrorWords(const Report& report) {
    switch (report.step) {
        case StartStep::MemoryLimit: return "could not set the memory limit: " + errorWords(report.error);
        case StartStep::OtherLimits:
            return "could not set the limits of CPU time, file size, processes and open files: " +
                   errorWords(report.error);
        case StartStep::StandardStreams:
            return "could not set up standard input and output: " + errorWords(report.error);
        case StartStep::Fork: return "could not start a process: " + errorWords(report.error);
        case StartStep::Exec: break;
    }
    // The file was there before the fork: a missing file now is the
    // interpreter of a script or the loader of a program.
    if (report.error == ENOENT) return "no such file, or its interpreter or loader is missing";
    return errorWords(report.error);
}

uint64_t withinHardLimit(Resource resource, uint64_t requested) {
    if (requested == 0) return 0;
    rlimit current{};
    if (getrlimit(resource, &current) == 0 && current.rlim_max != RLIM_INFINITY) {
        return std::min<uint64_t>(requested, current.rlim_max);
    }
    return requested;
}

}  // namespace genref::runner::detail
