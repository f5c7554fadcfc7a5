#include "runner/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "runner/program_path.h"

namespace genref::runner {

namespace {

using Clock = std::chrono::steady_clock;

// How long the output pipes are still read after the program has ended and
// its group has been killed. Killed processes close their ends at once; a
// pipe still open after this is held by a process outside the group.
constexpr std::chrono::milliseconds kDrainTime{200};
// The longest poll wait while the program runs, so that its end and the time
// limit are noticed even while its pipes stay quiet or open.
constexpr int kCheckMs = 10;
constexpr std::size_t kChunk = std::size_t{1} << 16;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Milliseconds from now to `until` for poll, rounded up so that a wait never
// ends just before it and spins, and at most `most`.
int msUntil(Clock::time_point until, int most) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, most));
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { close(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// A descriptor at 3 or above (close-on-exec kept): dup2 onto 0, 1 or 2 in the
// child then always makes a new descriptor, which exec leaves open. Only a
// process started with 0, 1 or 2 closed gets pipe ends below 3.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

#if !defined(__linux__)
// Without pipe2, a pipe is close-on-exec only once fcntl has marked it: pipe
// creation and fork are serialised, so that no run forks between the two.
std::mutex& spawnMutex() {
    static std::mutex mutex;
    return mutex;
}
#endif

// Both ends close-on-exec; 0, or the errno of the failure.
int makePipe(Pipe& pipe) {
    std::array<int, 2> fds{-1, -1};
#if defined(__linux__)
    if (pipe2(fds.data(), O_CLOEXEC) != 0) return errno;
#else
    if (::pipe(fds.data()) != 0) return errno;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    pipe.read = Fd(aboveStandardStreams(fds[0]));
    const int readError = errno;
    pipe.write = Fd(aboveStandardStreams(fds[1]));
    if (!pipe.read.isOpen()) return readError;
    if (!pipe.write.isOpen()) return errno;
    return 0;
}

void setNonBlocking(const Fd& fd) {
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// What the child reports through the report pipe when it cannot become the
// program; an exec that succeeds closes the pipe without a word.
enum class StartStep : int { MemoryLimit, StandardStreams, Exec };
struct StartReport {
    StartStep step;
    int error;
};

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
    rlim_t memoryLimit;  // 0 for none
    pid_t parent;
    int descriptorLimit;  // descriptors are below it
};

// Closes every descriptor from 3 on but `keep`. Close-on-exec guards only the
// descriptors that were opened with it: other code of this process (a
// library, the sanitizers' runtime, the process that started this one) may
// leave others open, which the program must not get.
void closeFrom3Except(int keep, int limit) {
#if defined(__linux__) && defined(SYS_close_range)
    // One call each side of `keep`; kernels before 5.9 do not have it.
    const auto kept = static_cast<unsigned>(keep);
    const bool below = kept == 3 || syscall(SYS_close_range, 3U, kept - 1, 0U) == 0;
    if (below && syscall(SYS_close_range, kept + 1, ~0U, 0U) == 0) return;
#endif
    for (int fd = 3; fd < limit; ++fd) {
        if (fd != keep) close(fd);
    }
}

[[noreturn]] void becomeProgram(const ChildPlan& plan) {
    const auto fail = [&plan](StartStep step) {
        const StartReport report{step, errno};
        const ssize_t ignored = write(plan.report, &report, sizeof report);
        static_cast<void>(ignored);
        _exit(127);
    };
    setpgid(0, 0);
#if defined(__linux__)
    // Killed when the thread that started it dies (that thread waits in
    // run() until the program has ended). A parent that died before this
    // call sends no signal any more: end at once.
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
    if (plan.memoryLimit != 0) {
        const rlimit limit{plan.memoryLimit, plan.memoryLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) fail(StartStep::MemoryLimit);
    }
    if (dup2(plan.input, 0) < 0 || dup2(plan.output, 1) < 0 || dup2(plan.errors, 2) < 0) {
        fail(StartStep::StandardStreams);
    }
    // The report pipe stays for a failed exec; a successful one closes it.
    closeFrom3Except(plan.report, plan.descriptorLimit);
    execv(plan.path, plan.argv);
    fail(StartStep::Exec);
    _exit(127);  // not reached: fail does not return
}

std::string startErrorWords(const StartReport& report) {
    switch (report.step) {
        case StartStep::MemoryLimit: return "could not set the memory limit: " + detail::errorWords(report.error);
        case StartStep::StandardStreams:
            return "could not set up standard input and output: " + detail::errorWords(report.error);
        case StartStep::Exec: break;
    }
    // The file was there before the fork: a missing file now is the
    // interpreter of a script or the loader of a program.
    if (report.error == ENOENT) return "no such file, or its interpreter or loader is missing";
    return detail::errorWords(report.error);
}

// The child process from fork to reaping. Whatever way run() leaves, the
// destructor kills the group and reaps the child, so no zombie stays behind.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!reaped_) {
            killGroup();
            waitForIt();
        }
    }

    bool reaped() const { return reaped_; }

    // Whether the program has ended by itself, without waiting. On Linux it
    // is left a zombie until finish(): while the zombie exists its pid, the
    // group's id, cannot be given to another process, so killing the group
    // cannot hit a stranger. Elsewhere it is reaped here and the group is
    // killed right after.
    bool endedByItself() {
        if (ended_) return true;
#if defined(__linux__)
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) return false;
            lost();
        }
        ended_ = info.si_pid == pid_;
#else
        int status = 0;
        rusage usage{};
        const pid_t got = wait4(pid_, &status, WNOHANG, &usage);
        if (got < 0 && errno != EINTR) lost();
        if (got == pid_) {
            status_ = status;
            usage_ = usage;
            ended_ = reaped_ = true;
        }
#endif
        return ended_;
    }

    // Kills whatever is left of the group, then reaps the program.
    void finish() {
        killGroup();
        if (!reaped_) reap();
    }

    // The group's id is the program's pid: the child set it itself, and the
    // parent did too in case the child had not run yet. Should the group not
    // exist, the program alone is killed.
    void killGroup() const {
        if (kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
    }

    int status() const { return status_; }
    const rusage& usage() const { return usage_; }

private:
    // Waits for the child to end and reaps it; false when there was no
    // child to reap.
    bool waitForIt() noexcept {
        int status = 0;
        rusage usage{};
        pid_t got = 0;
        do {
            got = wait4(pid_, &status, 0, &usage);
        } while (got < 0 && errno == EINTR);
        ended_ = reaped_ = true;
        status_ = status;
        usage_ = usage;
        return got == pid_;
    }

    void reap() {
        if (!waitForIt()) lost();
    }

    // Someone else reaped the child (SIGCHLD ignored, or waitpid(-1)
    // elsewhere in the process): its status is gone.
    [[noreturn]] void lost() {
        const int error = errno;
        killGroup();
        ended_ = reaped_ = true;
        throw std::system_error(error, std::generic_category(),
                                "genref::runner::run: the child was reaped elsewhere (is SIGCHLD ignored?)");
    }

    pid_t pid_;
    bool ended_ = false;
    bool reaped_ = false;
    int status_ = 0;
    rusage usage_{};
};

Outcome notStarted(std::string why) {
    Outcome outcome;
    outcome.ending = Ending::CouldNotStart;
    outcome.startError = std::move(why);
    return outcome;
}

// The address-space limit to set: the requested one, but not above the hard
// limit this process has (which an unprivileged child could not raise).
rlim_t memoryLimitFor(uint64_t requested) {
    if (requested == 0) return 0;
    rlim_t limit = static_cast<rlim_t>(requested);
    rlimit current{};
    if (getrlimit(RLIMIT_AS, &current) == 0 && current.rlim_max != RLIM_INFINITY) {
        limit = std::min(limit, current.rlim_max);
    }
    return limit;
}

// The bound for closing descriptors one by one where the system cannot
// close a range at once: the process's descriptor limit.
int descriptorLimit() {
    constexpr rlim_t kMost = rlim_t{1} << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMost) {
        return static_cast<int>(kMost);
    }
    return static_cast<int>(limit.rlim_cur);
}

// The end of the time limit, or none for a limit of 0, less, NaN, or one so
// large that it does not fit the clock.
Clock::time_point deadlineFor(Clock::time_point start, double seconds) {
    constexpr double kLongest = 1e9;  // about 31 years
    if (!(seconds > 0) || seconds >= kLongest) return Clock::time_point::max();
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Appends what fits under `cap`; false when part of `bytes` did not fit.
bool keep(std::string& into, const char* bytes, std::size_t count, uint64_t cap) {
    const uint64_t room = cap > into.size() ? cap - into.size() : 0;
    const std::size_t fits = static_cast<std::size_t>(std::min<uint64_t>(room, count));
    into.append(bytes, fits);
    return fits == count;
}

}  // namespace

void ignoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

Outcome run(const std::vector<std::string>& argv, std::string_view input, const Limits& limits) {
    if (argv.empty()) return notStarted("no program given");
    const detail::FoundProgram found = detail::findProgram(argv[0], ".", detail::searchPathOfProcess());
    if (found.path.empty()) return notStarted(found.reason);

    std::vector<std::string> arguments = argv;
    std::vector<char*> argPointers;
    argPointers.reserve(arguments.size() + 1);
    for (std::string& a : arguments) argPointers.push_back(a.data());
    argPointers.push_back(nullptr);
    const rlim_t memoryLimit = memoryLimitFor(limits.memoryBytes);

    Pipe in;
    Pipe out;
    Pipe err;
    Pipe report;
    pid_t pid = -1;
    Clock::time_point start;
    {
#if !defined(__linux__)
        const std::lock_guard<std::mutex> lock(spawnMutex());
#endif
        for (Pipe* pipe : {&in, &out, &err, &report}) {
            if (const int error = makePipe(*pipe); error != 0) {
                return notStarted("could not make a pipe: " + detail::errorWords(error));
            }
        }
        const ChildPlan plan{found.path.c_str(), argPointers.data(), in.read.get(), out.write.get(),  err.write.get(),
                             report.write.get(), memoryLimit,        getpid(),      descriptorLimit()};
        start = Clock::now();
        pid = fork();
        if (pid < 0) return notStarted("could not start a process: " + detail::errorWords(errno));
        if (pid == 0) becomeProgram(plan);
        // The child does the same: whichever runs first, the group exists
        // before this thread goes on.
        setpgid(pid, pid);
        in.read.close();
        out.write.close();
        err.write.close();
        report.write.close();
    }
    Child child(pid);
    Outcome outcome;

    // The report pipe closes at a successful exec, or brings the reason the
    // child could not start, right before it ends. It is watched with the
    // other pipes rather than waited for: a process that forked meanwhile
    // without exec may hold a copy of its write end for as long as it lives.
    StartReport startReport{};
    bool startFailed = false;
    const auto readReport = [&] {
        const ssize_t got = read(report.read.get(), &startReport, sizeof startReport);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        startFailed = got == static_cast<ssize_t>(sizeof startReport);
        report.read.close();
    };

    setNonBlocking(report.read);
    setNonBlocking(in.write);
    setNonBlocking(out.read);
    setNonBlocking(err.read);
    Fd& toChild = in.write;
    Fd& fromOut = out.read;
    Fd& fromErr = err.read;
    std::size_t written = 0;
    if (input.empty()) toChild.close();

    const Clock::time_point deadline = deadlineFor(start, limits.seconds);
    Clock::time_point drainUntil;
    std::array<char, kChunk> buffer{};
    int idleMs = 1;

    // Called once, when the program has ended or has been ended.
    const auto programEnded = [&](Ending ending) {
        outcome.ending = ending;
        outcome.wallSeconds = secondsBetween(start, Clock::now());
        child.finish();
        toChild.close();
        drainUntil = Clock::now() + kDrainTime;
    };

    while (true) {
        if (!child.reaped()) {
            if (child.endedByItself()) {
                programEnded(Ending::Exited);
            } else if (Clock::now() >= deadline) {
                programEnded(Ending::TimeLimit);
            }
        }
        if (child.reaped()) {
            // A failed start has written its report before the child ended;
            // no report by now means exec succeeded.
            if (report.read.isOpen()) {
                readReport();
                report.read.close();
            }
            if (startFailed) break;
            if (!fromOut.isOpen() && !fromErr.isOpen()) break;
            if (Clock::now() >= drainUntil) {
                outcome.strayProcess = true;
                break;
            }
        }

        // Each poll entry with the stream it stands for.
        enum class Stream { Report, Input, Output, Errors };
        std::array<pollfd, 4> fds{};
        std::array<Stream, 4> streams{};
        nfds_t count = 0;
        const auto watch = [&](const Fd& fd, Stream stream, short events) {
            if (!fd.isOpen()) return;
            fds[count] = {fd.get(), events, 0};
            streams[count++] = stream;
        };
        watch(report.read, Stream::Report, POLLIN);
        watch(toChild, Stream::Input, POLLOUT);
        watch(fromOut, Stream::Output, POLLIN);
        watch(fromErr, Stream::Errors, POLLIN);
        int timeout = kCheckMs;
        if (child.reaped()) {
            timeout = msUntil(drainUntil, kCheckMs);
        } else if (count == 0) {
            // Nothing but the program's end to wait for: it closed its
            // streams and is ending, or goes on without them. Check soon,
            // then less often.
            timeout = msUntil(deadline, idleMs);
            idleMs = std::min(idleMs * 2, kCheckMs);
        } else {
            timeout = msUntil(deadline, kCheckMs);
        }
        if (poll(fds.data(), count, timeout) < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw std::system_error(errno, std::generic_category(), "genref::runner::run: poll");
        }

        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (streams[i] == Stream::Report) {
                if (report.read.isOpen()) readReport();
                continue;
            }
            if (streams[i] == Stream::Input) {
                if (!toChild.isOpen()) continue;
                const ssize_t put = write(toChild.get(), input.data() + written, input.size() - written);
                if (put > 0) {
                    written += static_cast<std::size_t>(put);
                    if (written == input.size()) toChild.close();
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    toChild.close();  // EPIPE: the program closed its input
                }
                continue;
            }
            const bool isOut = streams[i] == Stream::Output;
            Fd& from = isOut ? fromOut : fromErr;
            if (!from.isOpen()) continue;
            const ssize_t n = read(from.get(), buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                from.close();
                continue;
            }
            if (n < 0) continue;
            const auto size = static_cast<std::size_t>(n);
            if (!isOut) {
                if (!keep(outcome.err, buffer.data(), size, limits.errorCap)) outcome.errTruncated = true;
            } else if (!keep(outcome.out, buffer.data(), size, limits.outputCap)) {
                // One byte past the cap ends the run; a program that ended by
                // itself with too much output has still passed the cap.
                if (!child.reaped()) {
                    programEnded(Ending::OutputLimit);
                } else if (outcome.ending == Ending::Exited) {
                    outcome.ending = Ending::OutputLimit;
                }
            }
        }
    }

    if (startFailed) {
        const double wallSeconds = outcome.wallSeconds;
        outcome = notStarted(startErrorWords(startReport));
        outcome.wallSeconds = wallSeconds;
        return outcome;
    }
    outcome.stoppedReading = written < input.size();
    if (outcome.ending == Ending::Exited) {
        const int status = child.status();
        if (WIFSIGNALED(status)) {
            outcome.ending = Ending::Signaled;
            outcome.signal = WTERMSIG(status);
        } else {
            outcome.status = WEXITSTATUS(status);
        }
    }
    const rusage& usage = child.usage();
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
#if defined(__APPLE__)
    constexpr uint64_t kMaxRssUnit = 1;  // bytes
#else
    constexpr uint64_t kMaxRssUnit = 1024;  // KiB
#endif
    outcome.peakMemoryBytes = usage.ru_maxrss > 0 ? static_cast<uint64_t>(usage.ru_maxrss) * kMaxRssUnit : 0;
    return outcome;
}

}  // namespace genref::runner
