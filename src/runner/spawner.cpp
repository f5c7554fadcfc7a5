// The rusage of a child counts what its parent had resident when it forked
// (the copy is charged to the child until it execs), and a fork copies the
// page tables of the whole parent. A checker that holds large inputs would
// make every program look large, and slow to start. The spawner is a process
// forked once, early, while the caller is still small: each run asks it
// through a socket to fork the run's keeper (handing it the pipes' ends),
// which forks the program, watches it and reports straight to the run. The
// spawner reaps the keepers. It is a child subreaper: should a keeper be
// killed (by its program, say), what the keeper had under it comes to the
// spawner, which ends it, since nothing but keepers is its own.
#include "runner/spawner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runner/keeper.h"
#include "runner/pids_cgroup.h"
#include "runner/process_tree.h"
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
// ended by a NUL byte, with the five descriptors (input, output, errors,
// report, control) riding along with the first byte. Kill ends a run's
// keeper that does not answer.
enum class RequestKind : uint32_t { Spawn = 1, Kill };
struct RequestHeader {
    RequestKind kind = RequestKind::Spawn;
    uint32_t argc = 0;
    uint64_t run = 0;  // the caller's number for the run, unique while it lives
    uint32_t pathBytes = 0;
    uint32_t argBytes = 0;
    ProgramLimits limits;
    double cpuSeconds = 0;
    uint64_t processes = 0;
    double idleSeconds = 0;
};
constexpr int kSpawnFds = 5;
// The longest path and arguments a request may carry.
constexpr uint64_t kMostStringBytes = uint64_t{256} << 20;

std::atomic<int> patience{300};

[[noreturn]] void fail(const Spawner& sp, const char* what) {
    throw RunnerFailure(std::string(sp.confined ? "the sandbox's process spawner " : "the checker's process spawner ") +
                        what);
}

// --- The caller's side -------------------------------------------------------

// Sends one request, with the descriptors when there are some; false when
// the spawner is gone.
bool sendRequest(Spawner& sp, const std::string& payload, const int* fds) {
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

// Whether the spawner has ended (it is then reaped).
bool spawnerEnded(Spawner& sp) {
    if (sp.pid <= 0) return true;
    int status = 0;
    const pid_t got = waitpid(sp.pid, &status, WNOHANG);
    return got != 0 && (got > 0 || errno != EINTR);
}

// --- The spawner's side ------------------------------------------------------

struct Keeper {
    uint64_t run;
    pid_t pid;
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

// SIGCHLD wakes the spawner's poll through this pipe.
int childSignalPipe = -1;
void onChildSignal(int) {
    const int saved = errno;
    const char byte = 0;
    const ssize_t ignored = write(childSignalPipe, &byte, 1);
    static_cast<void>(ignored);
    errno = saved;
}

// Ends every child that is not a keeper: what a keeper that was killed had
// under it, given to the spawner as its parents ended.
void endStrays(const std::vector<Keeper>& live) {
    std::vector<pid_t> keepers;
    keepers.reserve(live.size());
    for (const Keeper& k : live) keepers.push_back(k.pid);
    killChildren(0, keepers.data(), static_cast<int>(keepers.size()));
}

// Reaps every child that has ended; the keepers among them are done. A
// keeper that did not end well, or a child that is not one, calls for an
// end of strays.
void reapEnded(std::vector<Keeper>* live) {
    bool strays = false;
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR) continue;
        if (pid <= 0) break;
        const auto it = std::find_if(live->begin(), live->end(), [pid](const Keeper& k) { return k.pid == pid; });
        if (it == live->end() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) strays = true;
        if (it != live->end()) live->erase(it);
    }
    if (strays) endStrays(*live);
}

// Forks the keeper of a request; when it cannot, says so in the run's report
// pipe.
void spawnKeeper(Request& request, int descriptors, std::vector<Keeper>* live) {
    const RequestHeader& h = request.header;
    std::vector<char*> argv;
    char* p = request.strings.data() + h.pathBytes;
    for (uint32_t i = 0; i < h.argc; ++i) {
        argv.push_back(p);
        p += std::strlen(p) + 1;
    }
    argv.push_back(nullptr);
    const auto& fds = request.fds;
    const ChildPlan program{
        request.strings.data(), argv.data(), fds[0], fds[1], fds[2], fds[3], h.limits, 0, descriptors};
    const KeeperPlan plan{program, fds[4], h.cpuSeconds, h.processes, h.idleSeconds, runsCgroupFolder().c_str()};
    const pid_t pid = fork();
    if (pid == 0) keepRun(plan);
    Report answer;
    answer.kind = pid < 0 ? ReportKind::StartFailed : ReportKind::Forked;
    answer.step = StartStep::Fork;
    answer.error = pid < 0 ? errno : 0;
    writeAll(fds[3], &answer, sizeof answer);
    if (pid > 0) live->push_back(Keeper{h.run, pid});
    for (const int fd : fds) close(fd);
}

// Serves one request; false when the caller is gone.
bool serve(int socket, int descriptors, std::vector<Keeper>* live) {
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
        spawnKeeper(request, descriptors, live);
        return true;
    }
    // Not yet reaped (else it is not in the list): its pid is its own.
    const uint64_t run = request.header.run;
    const auto it = std::find_if(live->begin(), live->end(), [run](const Keeper& k) { return k.run == run; });
    if (it != live->end()) kill(it->pid, SIGKILL);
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

}  // namespace

[[noreturn]] void serveAsSpawner(int socket, pid_t parent) {
    // No death signal here: when the caller is gone its socket closes, and
    // its runs' keepers, whose control pipes close too, end their runs.
    // The folder of the runs' cgroups goes with the spawner of the process
    // that made it (not with one of a child of that process).
    const bool ownsCgroups = parent != 0 && parent == runsCgroupOwner();
    if (parent != 0 && getppid() != parent) {
        if (ownsCgroups) removeRunsCgroupFolder(runsCgroupFolder());
        _exit(0);
    }
#if defined(__linux__)
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    // Ctrl-C, or a terminal that hangs up, reaches the caller's whole group,
    // the spawner and the keepers with it: they stay until the runs that
    // are going on have ended every process of theirs.
    for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_IGN);
    const int woken = watchChildren();
    if (woken < 0) _exit(1);
    const int descriptors = descriptorLimit();
    std::vector<Keeper> live;
    bool callerGone = false;
    while (!callerGone || !live.empty()) {
        std::array<pollfd, 2> fds{pollfd{callerGone ? -1 : socket, POLLIN, 0}, pollfd{woken, POLLIN, 0}};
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
        if (fds[0].revents != 0 && !serve(socket, descriptors, &live)) callerGone = true;
    }
    // Nothing of the runs may stay.
    while (killChildren(0) > 0) {
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
    if (ownsCgroups) removeRunsCgroupFolder(runsCgroupFolder());
    _exit(0);
}

Spawner& processSpawner() {
    static Spawner s;
    return s;
}

void forgetSpawner(Spawner& sp) {
    const std::lock_guard<std::mutex> lock(sp.sending);
    // Shut, not closed: other runs may still watch it, and its number must
    // not become another descriptor's meanwhile.
    if (sp.socket >= 0) shutdown(sp.socket, SHUT_RDWR);
    sp.gone = true;
}

void leaveInheritedSpawner() {
    Spawner& sp = processSpawner();
    if (sp.socket >= 0) close(sp.socket);
    sp.socket = -1;
    sp.pid = 0;
    sp.gone = false;
}

bool spawnerRunning(Spawner& sp) {
    const std::lock_guard<std::mutex> lock(sp.sending);
    return sp.socket >= 0 && !sp.gone;
}

std::unique_ptr<Process> startSpawned(Spawner& sp, StartPlan& plan, Fd& report, Fd& control) {
    RequestHeader header;
    header.kind = RequestKind::Spawn;
    header.argc = static_cast<uint32_t>(plan.argv.size());
    header.pathBytes = static_cast<uint32_t>(plan.path.size() + 1);
    header.limits = plan.limits;
    header.cpuSeconds = plan.cpuSeconds;
    header.processes = plan.processes;
    header.idleSeconds = plan.idleSeconds;
    std::string strings(plan.path.c_str(), plan.path.size() + 1);
    for (const std::string& a : plan.argv) strings.append(a.c_str(), a.size() + 1);
    header.argBytes = static_cast<uint32_t>(strings.size() - header.pathBytes);
    {
        const std::lock_guard<std::mutex> lock(sp.sending);
        header.run = ++sp.lastRun;
    }
    const std::array<int, kSpawnFds> fds{plan.input.get(), plan.output.get(), plan.errors.get(), plan.report.get(),
                                         plan.control.get()};
    if (!sendRequest(sp, headerBytes(header) + strings, fds.data())) {
        forgetSpawner(sp);
        if (spawnerEnded(sp)) return nullptr;
        fail(sp, "could not be reached");
    }
    auto process = std::make_unique<Process>(std::move(report), std::move(control));
    process->spawnedBy(sp, header.run);
    // Its first answer, unless it ended first (it may have been killed
    // meanwhile): the program has not started then, and the run starts
    // another way. The keeper's reports come while the run goes on.
    if (process->awaitAnswer(sp.socket)) {
        // The spawner and the keeper have them now: their end is the end
        // of the keeper.
        for (Fd* fd : {&plan.input, &plan.output, &plan.errors, &plan.report, &plan.control}) fd->close();
        return process;
    }
    forgetSpawner(sp);
    spawnerEnded(sp);
    report = process->giveBackReport();
    control = process->giveBackControl();
    return nullptr;
}

void endSpawnedKeeper(Spawner& sp, uint64_t run) {
    RequestHeader header;
    header.kind = RequestKind::Kill;
    header.run = run;
    sendRequest(sp, headerBytes(header), nullptr);
}

pid_t spawnerPid() { return processSpawner().pid; }

void setSpawnerPatience(int waits) { patience = waits; }

int spawnerPatience() { return patience.load(); }

}  // namespace genref::runner::detail

namespace genref::runner {

bool startSpawner() {
    detail::Spawner& sp = detail::processSpawner();
    if (sp.socket >= 0 && !sp.gone) return true;
    // One that is gone: called from the main thread, as startSpawner must
    // be, no run watches it any more.
    if (sp.socket >= 0) close(sp.socket);
    sp.socket = -1;
    sp.gone = false;
    std::array<int, 2> ends{-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) != 0) return false;
    for (const int fd : ends) {
        if (detail::setCloseOnExec(fd) != 0) {
            close(ends[0]);
            close(ends[1]);
            return false;
        }
    }
    // Made by this process, the spawner's keepers share it.
    static_cast<void>(detail::runsCgroupOwner());
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        detail::serveAsSpawner(ends[1], parent);
    }
    close(ends[1]);
    sp.socket = detail::aboveStandardStreams(ends[0]);
    sp.pid = pid;
    return sp.socket >= 0;
}

}  // namespace genref::runner
