#include "runner/runner.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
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

// What comes through the report pipe, one fixed-size record at a time: the
// child writes StartFailed when it cannot become the program (an exec that
// succeeds closes its copy of the pipe without a word); a spawner (below)
// writes Started once it has forked the child and Ended once it has reaped
// it.
enum class StartStep : int32_t { MemoryLimit, StandardStreams, Exec, Fork };
enum class ReportKind : int32_t { StartFailed = 1, Started, Ended };
struct Report {
    ReportKind kind = ReportKind::StartFailed;
    StartStep step = StartStep::Exec;  // StartFailed
    int32_t error = 0;                 // StartFailed: the errno
    int32_t pid = 0;                   // Started
    int32_t status = 0;                // Ended: the wait status
    int32_t unused = 0;
    int64_t userMicros = 0;  // Ended: the program's rusage
    int64_t systemMicros = 0;
    int64_t maxRss = 0;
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
        Report report;
        report.kind = ReportKind::StartFailed;
        report.step = step;
        report.error = errno;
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
    // A crash leaves no core file behind: a run of thousands would fill
    // the folder, and the crash is reported anyway.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (dup2(plan.input, 0) < 0 || dup2(plan.output, 1) < 0 || dup2(plan.errors, 2) < 0) {
        fail(StartStep::StandardStreams);
    }
    // The report pipe stays for a failed exec; a successful one closes it.
    closeFrom3Except(plan.report, plan.descriptorLimit);
    execv(plan.path, plan.argv);
    fail(StartStep::Exec);
    _exit(127);  // not reached: fail does not return
}

std::string startErrorWords(const Report& report) {
    switch (report.step) {
        case StartStep::MemoryLimit: return "could not set the memory limit: " + detail::errorWords(report.error);
        case StartStep::StandardStreams:
            return "could not set up standard input and output: " + detail::errorWords(report.error);
        case StartStep::Fork: return "could not start a process: " + detail::errorWords(report.error);
        case StartStep::Exec: break;
    }
    // The file was there before the fork: a missing file now is the
    // interpreter of a script or the loader of a program.
    if (report.error == ENOENT) return "no such file, or its interpreter or loader is missing";
    return detail::errorWords(report.error);
}

// The child process from fork to reaping. Whatever way run() leaves, the
// destructor kills the group and reaps the child, so no zombie stays behind.
//
// A child that a spawner forked is not this process's to wait for: its pid,
// its end and its rusage come as reports (started(), ended()), and the
// spawner reaps it; `awaitEnd` waits for the report of its end.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    explicit Child(std::function<void()> awaitEnd) : spawned_(true), awaitEnd_(std::move(awaitEnd)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!reaped_) {
            killGroup();
            if (!spawned_) waitForIt();
        }
    }

    bool reaped() const { return reaped_; }

    void started(pid_t pid) { pid_ = pid; }
    void ended(int status, const rusage& usage) {
        status_ = status;
        usage_ = usage;
        ended_ = true;
    }
    bool hasEnded() const { return ended_; }

    // Whether the program has ended by itself, without waiting. On Linux it
    // is left a zombie until finish(): while the zombie exists its pid, the
    // group's id, cannot be given to another process, so killing the group
    // cannot hit a stranger. Elsewhere it is reaped here and the group is
    // killed right after.
    bool endedByItself() {
        if (ended_ || spawned_) return ended_;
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
        if (spawned_) {
            if (!ended_) awaitEnd_();
            reaped_ = true;
            return;
        }
        killGroup();
        if (!reaped_) reap();
    }

    // The group's id is the program's pid: the child set it itself, and the
    // parent did too in case the child had not run yet. Should the group not
    // exist, the program alone is killed.
    void killGroup() const {
        // A spawner has killed the group of a program that ended, before it
        // reaped it: the id may be another's by now.
        if (pid_ <= 0 || (spawned_ && ended_)) return;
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

    pid_t pid_ = -1;
    bool spawned_ = false;
    std::function<void()> awaitEnd_;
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

// --- The spawner ------------------------------------------------------------
#if defined(__linux__)
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kReceiveFlags = MSG_CMSG_CLOEXEC;
#else
constexpr int kSendFlags = 0;
constexpr int kReceiveFlags = 0;
#endif

// The rusage of a child counts what its parent had resident when it forked
// (the copy is charged to the child until it execs), and a fork copies the
// page tables of the whole parent. A checker that holds large inputs would
// make every program look large, and slow to start. The spawner is a process
// forked once, early, while the caller is still small: each run asks it
// through a socket to fork the program (handing it the pipes' ends), and it
// reports the pid, reaps the program and reports its end and its rusage
// through the run's report pipe. Without a spawner, run() forks the program
// itself.

// A request: this header, then the path and the arguments, each ended by a
// NUL byte; the four descriptors (input, output, errors, report) ride along
// with the first byte.
struct SpawnHeader {
    uint32_t pathBytes = 0;
    uint32_t argc = 0;
    uint32_t argBytes = 0;
    uint32_t unused = 0;
    uint64_t memoryLimit = 0;
};
constexpr int kSpawnFds = 4;

struct Spawner {
    std::mutex sending;  // one request at a time on the socket
    int socket = -1;     // this process's end, or -1: no spawner
};
Spawner& spawner() {
    static Spawner s;
    return s;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Sends a request with its descriptors; false when the spawner is gone.
bool sendRequest(int socket, const std::string& path, const std::vector<std::string>& argv, rlim_t memoryLimit,
                 const std::array<int, kSpawnFds>& fds) {
    SpawnHeader header;
    header.pathBytes = static_cast<uint32_t>(path.size() + 1);
    header.argc = static_cast<uint32_t>(argv.size());
    std::string payload(reinterpret_cast<const char*>(&header), sizeof header);
    payload.append(path.c_str(), path.size() + 1);
    for (const std::string& a : argv) payload.append(a.c_str(), a.size() + 1);
    SpawnHeader* h = reinterpret_cast<SpawnHeader*>(payload.data());
    h->argBytes = static_cast<uint32_t>(payload.size() - sizeof header - header.pathBytes);
    h->memoryLimit = static_cast<uint64_t>(memoryLimit);

    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kSpawnFds)> control{};
    iovec first{payload.data(), payload.size()};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * kSpawnFds);
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * kSpawnFds);
    ssize_t sent = 0;
    do {
        sent = sendmsg(socket, &message, kSendFlags);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) return false;
    return writeAll(socket, payload.data() + sent, payload.size() - static_cast<std::size_t>(sent));
}

// A request as the spawner receives it; false at the end of the socket.
bool receiveRequest(int socket, SpawnHeader* header, std::string* strings, std::array<int, kSpawnFds>* fds) {
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kSpawnFds)> control{};
    iovec first{header, sizeof *header};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t got = 0;
    do {
        got = recvmsg(socket, &message, kReceiveFlags);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    fds->fill(-1);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int) * kSpawnFds)) {
            std::memcpy(fds->data(), CMSG_DATA(c), sizeof(int) * kSpawnFds);
        }
    }
    for (const int fd : *fds) {
        if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    char* rest = reinterpret_cast<char*>(header) + got;
    if (!readAll(socket, rest, sizeof *header - static_cast<std::size_t>(got))) return false;
    strings->resize(std::size_t{header->pathBytes} + header->argBytes);
    return readAll(socket, strings->data(), strings->size());
}

void sendReport(int fd, const Report& r) { writeAll(fd, reinterpret_cast<const char*>(&r), sizeof r); }

int64_t micros(const timeval& t) { return int64_t{t.tv_sec} * 1000000 + t.tv_usec; }

// SIGCHLD wakes the spawner's poll through this pipe.
int childSignalPipe = -1;
void onChildSignal(int) {
    const int saved = errno;
    const char byte = 0;
    const ssize_t ignored = write(childSignalPipe, &byte, 1);
    static_cast<void>(ignored);
    errno = saved;
}

// Reaps every program that has ended: first the rest of its group is killed
// (while the zombie still holds the group's id), then its end is reported.
void reapEnded(std::vector<std::pair<pid_t, int>>* live) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
        const pid_t pid = info.si_pid;
        kill(-pid, SIGKILL);
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        for (auto it = live->begin(); it != live->end(); ++it) {
            if (it->first != pid) continue;
            Report r;
            r.kind = ReportKind::Ended;
            r.status = status;
            r.userMicros = micros(usage.ru_utime);
            r.systemMicros = micros(usage.ru_stime);
            r.maxRss = usage.ru_maxrss;
            sendReport(it->second, r);
            close(it->second);
            live->erase(it);
            break;
        }
    }
}

[[noreturn]] void spawnerMain(int socket, pid_t parent) {
    // No death signal here: when the caller is gone its socket closes, and
    // the spawner must live on to end every program's group (a signal at
    // the caller's death would end it first).
    if (getppid() != parent) _exit(0);
    // Ctrl-C reaches the caller and the spawner alike: the spawner stays to
    // end every program's group once the caller is gone (its socket closes).
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    std::array<int, 2> wake{-1, -1};
    if (::pipe(wake.data()) != 0) _exit(1);
    for (const int fd : wake) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    childSignalPipe = wake[1];
    struct sigaction onChild {};
    onChild.sa_handler = onChildSignal;
    sigemptyset(&onChild.sa_mask);
    onChild.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &onChild, nullptr);
    const int limit = descriptorLimit();
    std::vector<std::pair<pid_t, int>> live;  // each program with its report pipe
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{socket, POLLIN, 0}, pollfd{wake[0], POLLIN, 0}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) {
            std::array<char, 64> drain{};
            while (read(wake[0], drain.data(), drain.size()) > 0) {
            }
            reapEnded(&live);
        }
        if (fds[0].revents == 0) continue;
        SpawnHeader header;
        std::string strings;
        std::array<int, kSpawnFds> passed{};
        if (!receiveRequest(socket, &header, &strings, &passed)) break;
        if (std::find(passed.begin(), passed.end(), -1) != passed.end()) {
            for (const int fd : passed) {
                if (fd >= 0) close(fd);
            }
            continue;
        }
        std::vector<char*> argv;
        char* p = strings.data() + header.pathBytes;
        for (uint32_t i = 0; i < header.argc; ++i) {
            argv.push_back(p);
            p += std::strlen(p) + 1;
        }
        argv.push_back(nullptr);
        const ChildPlan plan{strings.data(),
                             argv.data(),
                             passed[0],
                             passed[1],
                             passed[2],
                             passed[3],
                             static_cast<rlim_t>(header.memoryLimit),
                             getpid(),
                             limit};
        const pid_t pid = fork();
        if (pid == 0) becomeProgram(plan);
        Report started;
        started.kind = pid < 0 ? ReportKind::StartFailed : ReportKind::Started;
        started.step = StartStep::Fork;
        started.pid = pid;
        started.error = pid < 0 ? errno : 0;
        if (pid > 0) setpgid(pid, pid);
        sendReport(passed[3], started);
        for (std::size_t i = 0; i < 3; ++i) close(passed[i]);
        if (pid > 0) {
            live.emplace_back(pid, passed[3]);
        } else {
            close(passed[3]);
        }
    }
    // The caller is gone: so are its programs.
    for (const auto& [pid, fd] : live) kill(-pid, SIGKILL);
    while (!live.empty()) {
        reapEnded(&live);
        if (!live.empty()) poll(nullptr, 0, 10);
    }
    _exit(0);
}

}  // namespace

void ignoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool startSpawner() {
    Spawner& sp = spawner();
    if (sp.socket >= 0) return true;
    std::array<int, 2> ends{-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) != 0) return false;
    for (const int fd : ends) fcntl(fd, F_SETFD, FD_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        spawnerMain(ends[1], parent);
    }
    close(ends[1]);
    sp.socket = aboveStandardStreams(ends[0]);
    return sp.socket >= 0;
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
    Spawner& sp = spawner();
    bool spawned = false;
    {
#if !defined(__linux__)
        const std::lock_guard<std::mutex> lock(spawnMutex());
#endif
        for (Pipe* pipe : {&in, &out, &err, &report}) {
            if (const int error = makePipe(*pipe); error != 0) {
                return notStarted("could not make a pipe: " + detail::errorWords(error));
            }
        }
        start = Clock::now();
        if (sp.socket >= 0) {
            const std::lock_guard<std::mutex> lock(sp.sending);
            spawned = sendRequest(sp.socket, found.path, arguments, memoryLimit,
                                  {in.read.get(), out.write.get(), err.write.get(), report.write.get()});
        }
        if (!spawned) {
            const ChildPlan plan{found.path.c_str(), argPointers.data(), in.read.get(),
                                 out.write.get(),    err.write.get(),    report.write.get(),
                                 memoryLimit,        getpid(),           descriptorLimit()};
            pid = fork();
            if (pid < 0) return notStarted("could not start a process: " + detail::errorWords(errno));
            if (pid == 0) becomeProgram(plan);
            // The child does the same: whichever runs first, the group exists
            // before this thread goes on.
            setpgid(pid, pid);
        }
        in.read.close();
        out.write.close();
        err.write.close();
        report.write.close();
    }
    Outcome outcome;

    // The report pipe closes at a successful exec, or brings the reason the
    // child could not start, right before it ends. It is watched with the
    // other pipes rather than waited for: a process that forked meanwhile
    // without exec may hold a copy of its write end for as long as it lives.
    // With a spawner it also brings the child's pid and, once the spawner
    // has reaped it, its end; the spawner closes it after that.
    Report startReport;
    bool startFailed = false;
    std::optional<Child> spawnedChild;
    const auto readReport = [&] {
        for (;;) {
            Report r;
            const ssize_t got = read(report.read.get(), &r, sizeof r);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
            if (got != static_cast<ssize_t>(sizeof r)) {
                report.read.close();
                // Closed before its end was reported: the spawner dropped
                // the request or is gone; no more will come of this run.
                if (spawnedChild && !spawnedChild->hasEnded()) spawnedChild->ended(SIGKILL, rusage{});
                return;
            }
            if (r.kind == ReportKind::StartFailed) {
                startReport = r;
                startFailed = true;
                // The spawner could not fork: there is no program to wait for.
                if (r.step == StartStep::Fork && spawnedChild) spawnedChild->ended(0, rusage{});
            } else if (r.kind == ReportKind::Started && spawnedChild) {
                spawnedChild->started(r.pid);
            } else if (r.kind == ReportKind::Ended && spawnedChild) {
                rusage usage{};
                usage.ru_utime = timeval{static_cast<time_t>(r.userMicros / 1000000),
                                         static_cast<suseconds_t>(r.userMicros % 1000000)};
                usage.ru_stime = timeval{static_cast<time_t>(r.systemMicros / 1000000),
                                         static_cast<suseconds_t>(r.systemMicros % 1000000)};
                usage.ru_maxrss = static_cast<decltype(usage.ru_maxrss)>(r.maxRss);
                spawnedChild->ended(r.status, usage);
            }
        }
    };
    // The spawner reaps a killed program at once and reports it; should it
    // be gone, nothing more comes and the pipe closes.
    const auto awaitEnd = [&] {
        // What has come is read before each kill, so that a group is not
        // killed after its end was reported (its pid may be another's then).
        readReport();
        while (report.read.isOpen() && !spawnedChild->hasEnded()) {
            spawnedChild->killGroup();  // once its pid is known
            pollfd p{report.read.get(), POLLIN, 0};
            if (poll(&p, 1, 100) < 0 && errno != EINTR) break;
            readReport();
        }
        if (!spawnedChild->hasEnded()) spawnedChild->ended(SIGKILL, rusage{});
    };
    if (spawned) spawnedChild.emplace(std::function<void()>(awaitEnd));
    std::optional<Child> forkedChild;
    if (!spawned) forkedChild.emplace(pid);
    Child& child = spawned ? *spawnedChild : *forkedChild;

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
