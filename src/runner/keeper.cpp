#include "runner/keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "runner/descriptors.h"
#include "runner/pids_cgroup.h"
#include "runner/process_tree.h"
#include "runner/runner.h"
#include "runner/usage.h"

namespace genref::runner::detail {

namespace {

// Between two looks at the program's CPU time and processes.
constexpr long kCheckNanoseconds = 10L * 1000 * 1000;

void onChild(int) {}

// Every signal that would end or stop the keeper is ignored (SIGKILL and
// SIGSTOP cannot be): a signal to the checker's process group (a terminal
// that hangs up, Ctrl-C) must leave it to end its run first. The handlers
// of the process it was forked from are gone too. SIGCHLD only wakes it.
void takeSignals() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &byDefault, nullptr);
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP, SIGTTIN,
                          SIGTTOU, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO}) {
        sigaction(sig, &ignored, nullptr);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &ignored, nullptr);
#endif
#if defined(SIGPWR)
    sigaction(SIGPWR, &ignored, nullptr);
#endif
    struct sigaction child {};
    child.sa_handler = onChild;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, nullptr);
    // Blocked but while the keeper waits, so that none is missed.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGCHLD);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

#if defined(__linux__)
bool writeSmallFile(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, text, std::strlen(text));
    return close(fd) == 0 && written;
}

// "N N 1": an id mapped to itself.
void identityMap(unsigned long id, std::array<char, 64>& line) {
    std::array<char, 24> digits{};
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
    std::size_t at = 0;
    for (int twice = 0; twice < 2; ++twice) {
        for (std::size_t i = n; i > 0; --i) line[at++] = digits[i - 1];
        line[at++] = ' ';
    }
    line[at++] = '1';
    line[at] = '\0';
}

// A user namespace of the run's own, in which this process and the program
// keep their ids: RLIMIT_NPROC is counted for each user namespace apart, so
// that in it the program's limit counts the run's processes alone. Root is
// not bound by the limit, and gains nothing.
bool ownUserNamespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0 || unshare(CLONE_NEWUSER) != 0) return false;
    std::array<char, 64> line{};
    identityMap(uid, line);
    const bool users = writeSmallFile("/proc/self/uid_map", line.data());
    identityMap(gid, line);
    const bool groups =
        writeSmallFile("/proc/self/setgroups", "deny") && writeSmallFile("/proc/self/gid_map", line.data());
    // Without the maps the ids look different inside; the count holds all
    // the same.
    static_cast<void>(users);
    static_cast<void>(groups);
    return true;
}

#endif

// Whether a run waits: it has had all the input the caller has for it (or
// does not read what is there), and then, for the idle bound, none of its
// processes used the CPU nor wrote anything, while the caller was not behind
// with the run's pipes. Each check looks at the program's CPU time, which is
// cheap and moves while it computes; only once that has stood still for a
// while does it look at every process of the run (one pass over /proc),
// again an idle bound later, and the run waits if nothing moved between the
// two. A program that computes, reads or writes, however slowly, is never
// idle; nor one that the caller keeps waiting for its input or its output.
class IdleWatch {
public:
    // `input` is a read end of the program's input pipe, `output` and
    // `errors` write ends of its output pipes, all kept by the keeper.
    IdleWatch(double seconds, int input, int output, int errors)
        : seconds_(seconds), input_(input), output_(output), errors_(errors) {}

    bool watching() const { return seconds_ > 0; }

    // Whether the run has waited for the whole bound now, given the
    // program's CPU time.
    bool idle(double programCpu) {
        const double now = monotonicSeconds();
        if (programCpu != lastCpu_ || callerBehind()) {
            lastCpu_ = programCpu;
            quietSince_ = now;
            looked_ = false;
            return false;
        }
        if (!looked_) {
            if (now - quietSince_ < std::min(kFirstLook, seconds_ / 4)) return false;
            first_ = activityUnder(getpid());
            firstAt_ = now;
            looked_ = true;
            return false;
        }
        if (now - firstAt_ < seconds_) return false;
        const Activity latest = activityUnder(getpid());
        if (latest.waitedSince(first_)) return true;
        // Something moved: the bound is counted again from this look.
        first_ = latest;
        firstAt_ = now;
        return false;
    }

private:
    // How long the program's CPU time must stand still before the first
    // look at the whole run: the pass over /proc is not done at each pause
    // of a program that reads or writes.
    static constexpr double kFirstLook = 0.1;

    static double monotonicSeconds() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    // The caller has input it has not written yet into an empty pipe, or
    // has not yet read all that the run wrote: the run may be waiting for
    // it, not for itself.
    bool callerBehind() const {
        pollfd in{input_, POLLIN, 0};
        // No event: empty, and the caller still holds its end.
        if (input_ >= 0 && poll(&in, 1, 0) == 0) return true;
        for (const int fd : {output_, errors_}) {
            int unread = 0;
            if (fd >= 0 && ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) return true;
        }
        return false;
    }

    double seconds_;
    int input_;
    int output_;
    int errors_;
    double lastCpu_ = -2;
    double quietSince_ = 0;
    bool looked_ = false;
    Activity first_;
    double firstAt_ = 0;
};

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// The stack the program's process runs on from its start to its exec.
alignas(64) std::array<char, std::size_t{64} << 10> programStack;

int becomeProgramOnItsStack(void* plan) { becomeProgram(*static_cast<const ChildPlan*>(plan)); }

// Starts the program's process as vfork does: in the keeper's memory, the
// keeper stopped until the exec (or the child's end), so that nothing of
// the keeper is copied and torn down again, as a fork would, on the way of
// every run. The child writes nothing of the keeper's but its stack and
// errno. (Not under AddressSanitizer, which does not follow a process on a
// stack of its own.)
pid_t startProgram(ChildPlan& plan) {
    return clone(becomeProgramOnItsStack, programStack.data() + programStack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD,
                 &plan);
}
#else
pid_t startProgram(const ChildPlan& plan) {
    const pid_t pid = fork();
    if (pid == 0) becomeProgram(plan);
    return pid;
}
#endif

// Reaps every child that has ended but the program, which is left a zombie
// (its pid, its group's id, stays taken); whether the program has ended.
bool programEnded(pid_t program) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
        if (info.si_pid == 0) return false;
        if (info.si_pid == program) return true;
        while (waitpid(info.si_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Ends every process still under the keeper: its children are killed and
// reaped, and the children of those, given to the keeper as their parents
// end, in turn, until none is left.
void endEverything() {
    for (;;) {
        pid_t got = 0;
        do {
            got = waitpid(-1, nullptr, WNOHANG);
        } while (got > 0 || (got < 0 && errno == EINTR));
        if (got < 0) return;  // no child left
        if (killChildren(0) < 0) return;
        do {
            got = waitpid(-1, nullptr, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return;
    }
}

}  // namespace

void prepareKeeper(KeeperSetup& setup, const char* cgroupFolder, bool processLimited) {
    takeSignals();
#if defined(__linux__)
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (processLimited && geteuid() == 0) {
        // Root, whom RLIMIT_NPROC does not bind: a pids cgroup of the run's
        // own, which the keeper enters, so that the program starts in it.
        setup.group.make(cgroupFolder, getpid());
    } else if (processLimited) {
        setup.ownNamespace = ownUserNamespace();
    }
#else
    static_cast<void>(cgroupFolder);
    static_cast<void>(processLimited);
#endif
    setup.prepared = true;
}

void keepRun(KeeperPlan plan) {
    KeeperSetup setup;
    prepareKeeper(setup, plan.cgroupFolder, plan.processes != 0);
    keepRun(plan, setup);
}

void keepRun(KeeperPlan plan, KeeperSetup& setup) {
    if (!setup.prepared) prepareKeeper(setup, plan.cgroupFolder, plan.processes != 0);
    const int report = plan.program.report;
    const std::array<int, 9> mine{plan.program.input, plan.program.output, plan.program.errors, report,
                                  plan.control,       setup.group.home(),  setup.group.max(),   setup.group.folder(),
                                  setup.announce};
    closeAllBut(mine.data(), static_cast<int>(mine.size()), plan.program.descriptorLimit);
    RunCgroup& group = setup.group;
    bool exact = false;
    if (group.made()) {
        // The keeper is in it too; without a limit, none.
        exact = group.limit(plan.processes == 0 ? 0 : plan.processes + 1) && plan.processes != 0;
    } else if (plan.processes != 0 && setup.ownNamespace) {
        // The keeper is one of the namespace's processes too; the hard
        // limit came along.
        exact = true;
        rlimit current{};
        uint64_t most = plan.processes + 1;
        if (getrlimit(RLIMIT_NPROC, &current) == 0 && current.rlim_max != RLIM_INFINITY) {
            most = std::min<uint64_t>(most, current.rlim_max);
        }
        plan.program.limits.processes = most;
    }
    plan.program.parent = getpid();
    const pid_t pid = forkWhenThereIsRoom([&plan] { return startProgram(plan.program); });
    const int startError = errno;
    if (setup.announce >= 0) {
        writeAll(setup.announce, setup.announcement.data(), setup.announcementBytes);
        close(setup.announce);
    }
    Report started;
    started.step = StartStep::Fork;
    if (pid < 0) {
        started.kind = ReportKind::StartFailed;
        started.error = startError;
        writeAll(report, &started, sizeof started);
        _exit(0);
    }
    // The child does the same: whichever runs first, the group exists
    // before the keeper may kill it.
    setpgid(pid, pid);
#if defined(__linux__)
    const bool idleWatched = plan.idleSeconds > 0;
#else
    // No look at the run's processes: the wall-clock bound alone holds.
    const bool idleWatched = false;
#endif
    // The program's streams are its own: their ends reach the caller only
    // when the program and what it started have closed them, and when the
    // keeper has closed its own. It keeps them while it watches for the
    // run's idleness, to see whether the caller is behind, and closes them
    // before it reports the end.
    const auto closeStreams = [&plan] {
        for (int* fd : {&plan.program.input, &plan.program.output, &plan.program.errors}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    };
    if (!idleWatched) closeStreams();
    started.kind = ReportKind::Started;
    started.pid = pid;
    writeAll(report, &started, sizeof started);

    Report ended;
    ended.kind = ReportKind::Ended;
    const CpuClock cpu(pid);
    TreeCensus census(getpid(), exact ? 0 : plan.processes);
    IdleWatch idle(idleWatched ? plan.idleSeconds : 0, plan.program.input, plan.program.output, plan.program.errors);
    const bool watching = plan.cpuSeconds > 0 || (!exact && plan.processes != 0) || idle.watching();
    bool byItself = false;
    bool requested = false;
    sigset_t none;
    sigemptyset(&none);
    for (;;) {
        if (programEnded(pid)) {
            byItself = true;
            break;
        }
        const double used = cpu.seconds();
        if (plan.cpuSeconds > 0 && used >= plan.cpuSeconds) {
            ended.limit = KeeperLimit::CpuTime;
            break;
        }
        if (idle.watching() && idle.idle(used)) {
            ended.limit = KeeperLimit::Idle;
            break;
        }
        if (census.overLimit()) {
            ended.limit = KeeperLimit::Processes;
            break;
        }
        pollfd control{plan.control, POLLIN, 0};
#if defined(__linux__)
        const timespec tick{0, kCheckNanoseconds};
        const int events = ppoll(&control, 1, watching ? &tick : nullptr, &none);
#else
        // No ppoll: a SIGCHLD just before the wait is seen at the next look.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int events = poll(&control, 1, static_cast<int>(kCheckNanoseconds / 1000000));
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGCHLD);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        static_cast<void>(watching);
#endif
        // A byte, or the caller's end.
        if (events > 0) {
            requested = true;
            break;
        }
    }
    if (byItself) {
        // What it left running, counted before anything of it is ended.
        if (mayHaveOtherChildren(pid)) {
            ended.processesLeft = static_cast<int64_t>(countDescendants(getpid(), UINT64_MAX, false));
        }
#if defined(__linux__)
        siginfo_t end{};
        if (waitid(P_PID, static_cast<id_t>(pid), &end, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            (end.si_code == CLD_KILLED || end.si_code == CLD_DUMPED) && end.si_status == SIGXFSZ) {
            ended.written = bytesWritten(pid);
        }
#endif
    }
    // Its group, while the program (alive or a zombie) holds the group's id.
    kill(-pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    endEverything();
    closeStreams();
    const auto micros = [](const timeval& t) { return int64_t{t.tv_sec} * 1000000 + t.tv_usec; };
    ended.status = status;
    ended.requested = requested ? 1 : 0;
    ended.userMicros = micros(usage.ru_utime);
    ended.systemMicros = micros(usage.ru_stime);
    ended.maxRss = usage.ru_maxrss;
    writeAll(report, &ended, sizeof ended);
    // Empty now; once the run is reported, off its way.
    group.remove();
    _exit(0);
}

}  // namespace genref::runner::detail

namespace genref::runner {

bool kernelHoldsProcessLimit() {
#if defined(__linux__)
    // Asked once for each user this process has been.
    static std::atomic<long long> askedFor{-1};
    static std::atomic<bool> holds{false};
    const uid_t user = geteuid();
    if (askedFor.load() == static_cast<long long>(user)) return holds.load();
    bool can = false;
    if (user == 0) {
        can = !detail::runsCgroupFolder().empty();
    } else {
        const pid_t probe = fork();
        if (probe == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
        int status = 0;
        while (probe > 0 && waitpid(probe, &status, 0) < 0 && errno == EINTR) {
        }
        can = probe > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    holds = can;
    askedFor = static_cast<long long>(user);
    return can;
#else
    return false;
#endif
}

}  // namespace genref::runner
