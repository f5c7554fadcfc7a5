// The rusage of a child counts what its parent had resident when it forked
// (the copy is charged to the child until it execs), and a fork copies the
// page tables of the whole parent. A checker that holds large inputs would
// make every program look large, and slow to start. The spawner is a process
// forked once, early, while the caller is still small: each run asks it
// through a socket to fork the program (handing it the pipes' ends), and it
// reports the pid, reaps the program and reports its end and its rusage
// through the run's report pipe. Only the spawner kills a program's group:
// it holds the program until it reaps it, so the group's id cannot be
// another's meanwhile; a run that wants its program ended asks it to.
#include "runner/spawner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runner/runner.h"

namespace genref::runner::detail {

namespace {

#if defined(__linux__)
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kReceiveFlags = MSG_CMSG_CLOEXEC;
#else
constexpr int kSendFlags = 0;
constexpr int kReceiveFlags = 0;
#endif

// A request: this header; for Spawn then the path and the arguments, each
// ended by a NUL byte, with the four descriptors (input, output, errors,
// report) riding along with the first byte.
enum class RequestKind : uint32_t { Spawn = 1, Kill };
struct RequestHeader {
    RequestKind kind = RequestKind::Spawn;
    uint32_t argc = 0;
    uint64_t run = 0;  // the caller's number for the run, unique while it lives
    uint32_t pathBytes = 0;
    uint32_t argBytes = 0;
    ProgramLimits limits;
};
constexpr int kSpawnFds = 4;
// The longest path and arguments a request may carry.
constexpr uint64_t kMostStringBytes = uint64_t{256} << 20;
constexpr int kAnswerWaitMs = 100;

std::atomic<int> patience{300};

struct Spawner {
    std::mutex sending;  // one request at a time on the socket
    int socket = -1;     // this process's end, or -1: no spawner
    pid_t pid = 0;
    uint64_t lastRun = 0;
};
Spawner& spawner() {
    static Spawner s;
    return s;
}

[[noreturn]] void fail(const char* what) { throw RunnerFailure(std::string("the checker's process spawner ") + what); }

// --- The caller's side -------------------------------------------------------

// Sends one request, with the descriptors when there are some; false when
// the spawner is gone.
bool sendRequest(const std::string& payload, const int* fds) {
    Spawner& sp = spawner();
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kSpawnFds)> control{};
    std::string bytes = payload;
    iovec first{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    if (fds != nullptr) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * kSpawnFds);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * kSpawnFds);
    }
    const std::lock_guard<std::mutex> lock(sp.sending);
    ssize_t sent = 0;
    do {
        sent = sendmsg(sp.socket, &message, kSendFlags);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) return false;
    return writeAll(sp.socket, bytes.data() + sent, bytes.size() - static_cast<std::size_t>(sent));
}

std::string headerBytes(const RequestHeader& header) {
    std::string bytes(sizeof header, '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

class SpawnedProcess final : public Process {
public:
    SpawnedProcess(const StartPlan& plan, Fd report);
    ~SpawnedProcess() override;

    int reportFd() const override { return reportPipe().get(); }
    void readReports() override;
    bool hasEnded() override;
    void kill() override;
    void wait() override;

private:
    // Waits for reports until `done` holds; RunnerFailure when the spawner
    // does not answer in time.
    template <typename Done>
    void awaitAnswer(Done done);

    uint64_t run_ = 0;
};

SpawnedProcess::SpawnedProcess(const StartPlan& plan, Fd report) : Process(std::move(report)) {
    RequestHeader header;
    header.kind = RequestKind::Spawn;
    header.argc = static_cast<uint32_t>(plan.argv.size());
    header.pathBytes = static_cast<uint32_t>(plan.path.size() + 1);
    header.limits = plan.limits;
    std::string strings(plan.path.c_str(), plan.path.size() + 1);
    for (const std::string& a : plan.argv) strings.append(a.c_str(), a.size() + 1);
    header.argBytes = static_cast<uint32_t>(strings.size() - header.pathBytes);
    {
        const std::lock_guard<std::mutex> lock(spawner().sending);
        header.run = run_ = ++spawner().lastRun;
    }
    const std::array<int, kSpawnFds> fds{plan.input, plan.output, plan.errors, plan.report};
    if (!sendRequest(headerBytes(header) + strings, fds.data())) fail("ended unexpectedly");
    // Its pid, or why it could not fork, comes first.
    awaitAnswer([this] { return pid() != 0 || reaped(); });
}

SpawnedProcess::~SpawnedProcess() {
    try {
        // Unless the spawner has failed: then nothing can be asked of it.
        if (reportPipe().isOpen()) kill();
    } catch (const RunnerFailure&) {
    }
}

void SpawnedProcess::readReports() {
    if (!readAvailableReports() && !reaped()) fail("ended unexpectedly");
}

bool SpawnedProcess::hasEnded() {
    if (!reaped()) readReports();
    return reaped();
}

void SpawnedProcess::kill() {
    if (hasEnded() || killRequested()) return;
    RequestHeader header;
    header.kind = RequestKind::Kill;
    header.run = run_;
    if (!sendRequest(headerBytes(header), nullptr)) fail("ended unexpectedly");
    setKillRequested();
}

void SpawnedProcess::wait() {
    kill();
    awaitAnswer([this] { return reaped(); });
    // What else it had to say (a failed exec's report) came before its end.
}

template <typename Done>
void SpawnedProcess::awaitAnswer(Done done) {
    readReports();
    for (int waits = 0; !done(); ++waits) {
        if (waits >= patience.load()) fail("stopped answering");
        pollfd p{reportPipe().get(), POLLIN, 0};
        if (poll(&p, 1, kAnswerWaitMs) < 0 && errno != EINTR) fail("could not be watched");
        readReports();
    }
}

// --- The spawner's side ------------------------------------------------------

struct Program {
    uint64_t run;
    pid_t pid;
    int report;
};

// A request as the spawner receives it; false at the end of the socket or
// at a request that makes no sense (the caller is then taken to be gone).
struct Request {
    RequestHeader header;
    std::string strings;
    std::array<int, kSpawnFds> fds{-1, -1, -1, -1};
};

bool receiveRequest(int socket, Request* request) {
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kSpawnFds)> control{};
    std::array<char, sizeof(RequestHeader)> bytes{};
    iovec first{bytes.data(), bytes.size()};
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
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int) * kSpawnFds)) {
            std::memcpy(request->fds.data(), CMSG_DATA(c), sizeof(int) * kSpawnFds);
        }
    }
    for (const int fd : request->fds) {
        if (fd >= 0 && setCloseOnExec(fd) != 0) return false;
    }
    const auto rest = static_cast<std::size_t>(got);
    if (!readAll(socket, bytes.data() + rest, bytes.size() - rest)) return false;
    std::memcpy(&request->header, bytes.data(), bytes.size());
    const RequestHeader& h = request->header;
    if (h.kind == RequestKind::Kill) return true;
    if (h.kind != RequestKind::Spawn || h.pathBytes == 0 || uint64_t{h.pathBytes} + h.argBytes > kMostStringBytes) {
        return false;
    }
    request->strings.resize(std::size_t{h.pathBytes} + h.argBytes);
    if (!readAll(socket, request->strings.data(), request->strings.size())) return false;
    // The path and every argument end with a NUL byte, argc of them.
    const std::string& s = request->strings;
    return s[h.pathBytes - 1] == '\0' && (s.empty() || s.back() == '\0') &&
           static_cast<uint64_t>(std::count(s.begin() + h.pathBytes, s.end(), '\0')) == h.argc;
}

void sendReport(int fd, const Report& r) { writeAll(fd, &r, sizeof r); }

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
void reapEnded(std::vector<Program>* live) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
        const pid_t pid = info.si_pid;
        kill(-pid, SIGKILL);
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        const auto it = std::find_if(live->begin(), live->end(), [pid](const Program& p) { return p.pid == pid; });
        if (it == live->end()) continue;
        Report r;
        r.kind = ReportKind::Ended;
        r.status = status;
        r.userMicros = micros(usage.ru_utime);
        r.systemMicros = micros(usage.ru_stime);
        r.maxRss = usage.ru_maxrss;
        sendReport(it->report, r);
        close(it->report);
        live->erase(it);
    }
}

// Forks the program of a request and reports its pid, or why it could not.
void spawnProgram(Request& request, int descriptors, std::vector<Program>* live) {
    const RequestHeader& h = request.header;
    std::vector<char*> argv;
    char* p = request.strings.data() + h.pathBytes;
    for (uint32_t i = 0; i < h.argc; ++i) {
        argv.push_back(p);
        p += std::strlen(p) + 1;
    }
    argv.push_back(nullptr);
    const auto& fds = request.fds;
    const ChildPlan plan{
        request.strings.data(), argv.data(), fds[0], fds[1], fds[2], fds[3], h.limits, getpid(), descriptors};
    const pid_t pid = fork();
    if (pid == 0) becomeProgram(plan);
    Report started;
    started.kind = pid < 0 ? ReportKind::StartFailed : ReportKind::Started;
    started.step = StartStep::Fork;
    started.pid = pid;
    started.error = pid < 0 ? errno : 0;
    if (pid > 0) setpgid(pid, pid);
    sendReport(fds[3], started);
    for (std::size_t i = 0; i < 3; ++i) close(fds[i]);
    if (pid > 0) {
        live->push_back(Program{h.run, pid, fds[3]});
    } else {
        close(fds[3]);
    }
}

// Serves one request; false when the caller is gone.
bool serve(int socket, int descriptors, std::vector<Program>* live) {
    Request request;
    const bool understood = receiveRequest(socket, &request);
    const bool complete = std::find(request.fds.begin(), request.fds.end(), -1) == request.fds.end();
    if (!understood || (request.header.kind == RequestKind::Spawn && !complete)) {
        for (const int fd : request.fds) {
            if (fd >= 0) close(fd);
        }
        return understood;
    }
    if (request.header.kind == RequestKind::Spawn) {
        spawnProgram(request, descriptors, live);
        return true;
    }
    // Not yet reaped (else it is not in the list): its group's id is its own.
    const uint64_t run = request.header.run;
    const auto it = std::find_if(live->begin(), live->end(), [run](const Program& p) { return p.run == run; });
    if (it != live->end()) kill(-it->pid, SIGKILL);
    return true;
}

// The pipe that SIGCHLD writes to; its read end, or -1.
int watchChildren() {
    std::array<int, 2> wake{-1, -1};
    if (::pipe(wake.data()) != 0) return -1;
    for (const int fd : wake) {
        if (setCloseOnExec(fd) != 0 || setNonBlocking(fd) != 0) return -1;
    }
    childSignalPipe = wake[1];
    struct sigaction onChild {};
    onChild.sa_handler = onChildSignal;
    sigemptyset(&onChild.sa_mask);
    onChild.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &onChild, nullptr);
    return wake[0];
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
    const int woken = watchChildren();
    if (woken < 0) _exit(1);
    const int descriptors = descriptorLimit();
    std::vector<Program> live;
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{socket, POLLIN, 0}, pollfd{woken, POLLIN, 0}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) {
            std::array<char, 64> drain{};
            while (read(woken, drain.data(), drain.size()) > 0) {
            }
            reapEnded(&live);
        }
        if (fds[0].revents != 0 && !serve(socket, descriptors, &live)) break;
    }
    // The caller is gone: so are its programs.
    for (const Program& p : live) kill(-p.pid, SIGKILL);
    while (!live.empty()) {
        reapEnded(&live);
        if (!live.empty()) poll(nullptr, 0, 10);
    }
    _exit(0);
}

}  // namespace

bool spawnerRunning() { return spawner().socket >= 0; }

std::unique_ptr<Process> startSpawned(const StartPlan& plan, Fd report) {
    return std::make_unique<SpawnedProcess>(plan, std::move(report));
}

pid_t spawnerPid() { return spawner().pid; }

void setSpawnerPatience(int waits) { patience = waits; }

}  // namespace genref::runner::detail

namespace genref::runner {

bool startSpawner() {
    detail::Spawner& sp = detail::spawner();
    if (sp.socket >= 0) return true;
    std::array<int, 2> ends{-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) != 0) return false;
    for (const int fd : ends) {
        if (detail::setCloseOnExec(fd) != 0) {
            close(ends[0]);
            close(ends[1]);
            return false;
        }
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        detail::spawnerMain(ends[1], parent);
    }
    close(ends[1]);
    sp.socket = detail::aboveStandardStreams(ends[0]);
    sp.pid = pid;
    return sp.socket >= 0;
}

}  // namespace genref::runner
