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
// keeper that does not answer. Requests hands the spawner, once, its end of
// the requests socket, on which spare keepers take Spawn requests of the
// caller's, each a message of its own (header and strings, at most
// kDirectBytes).
enum class RequestKind : uint32_t { Spawn = 1, Kill, Requests };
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
// The longest path and arguments of a request to a spare keeper: longer ones
// go to the spawner.
constexpr std::size_t kDirectBytes = std::size_t{60} << 10;

std::atomic<int> patience{300};

[[noreturn]] void fail(const Spawner& sp, const char* what) {
    throw RunnerFailure(std::string(sp.confined ? "the sandbox's process spawner " : "the checker's process spawner ") +
                        what);
}

// --- The caller's side -------------------------------------------------------

// One message on `socket`: `bytes`, with `count` descriptors (at most
// kSpawnFds) beside them where there are some. What sendmsg sent, or -1.
ssize_t sendWithDescriptors(int socket, std::string& bytes, const int* fds, std::size_t count, int flags) {
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kSpawnFds)> control{};
    iovec first{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control.data();
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * count);
    }
    ssize_t sent = 0;
    do {
        sent = sendmsg(socket, &message, flags);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Sends one request, with the descriptors when there are some; false when
// the spawner is gone.
bool sendRequest(Spawner& sp, const std::string& payload, const int* fds) {
    std::string bytes = payload;
    const std::lock_guard<std::mutex> lock(sp.sending);
    const ssize_t sent = sendWithDescriptors(sp.socket, bytes, fds, fds == nullptr ? 0 : kSpawnFds, kSendFlags);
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
    std::array<int, kSpawnFds> fds{-1, -1, -1, -1, -1};
};

// The descriptors that ride along with a message, up to five; more are
// closed.
void takeDescriptors(msghdr& message, Request* request) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0)) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (i < kSpawnFds && request->fds[i] < 0) {
                request->fds[i] = fd;
            } else {
                close(fd);
            }
        }
    }
}

// The path and every argument end with a NUL byte, argc of them.
bool stringsMakeSense(const RequestHeader& h, const std::string& s) {
    return h.pathBytes != 0 && s.size() == std::size_t{h.pathBytes} + h.argBytes && s[h.pathBytes - 1] == '\0' &&
           s.back() == '\0' && static_cast<uint64_t>(std::count(s.begin() + h.pathBytes, s.end(), '\0')) == h.argc;
}

// One message from `socket` into `data`, the descriptors beside it into the
// request's: what recvmsg received, or -1 with errno saying why;
// `messageFlags` gets the message's flags (MSG_TRUNC, MSG_CTRUNC).
ssize_t receiveWithDescriptors(int socket, char* data, std::size_t size, int flags, Request* request,
                               int* messageFlags) {
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kSpawnFds)> control{};
    iovec first{data, size};
    msghdr message{};
    message.msg_iov = &first;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t got = 0;
    do {
        got = recvmsg(socket, &message, kReceiveFlags | flags);
    } while (got < 0 && errno == EINTR);
    if (got > 0) takeDescriptors(message, request);
    *messageFlags = message.msg_flags;
    return got;
}

bool receiveRequest(int socket, Request* request) {
    std::array<char, sizeof(RequestHeader)> bytes{};
    int messageFlags = 0;
    const ssize_t got = receiveWithDescriptors(socket, bytes.data(), bytes.size(), 0, request, &messageFlags);
    if (got <= 0) return false;
    for (const int fd : request->fds) {
        if (fd >= 0 && setCloseOnExec(fd) != 0) return false;
    }
    const auto rest = static_cast<std::size_t>(got);
    if (!readAll(socket, bytes.data() + rest, bytes.size() - rest)) return false;
    std::memcpy(&request->header, bytes.data(), bytes.size());
    const RequestHeader& h = request->header;
    if (h.kind == RequestKind::Kill) return true;
    if (h.kind == RequestKind::Requests) return request->fds[0] >= 0;
    if (h.kind != RequestKind::Spawn || h.pathBytes == 0 || uint64_t{h.pathBytes} + h.argBytes > kMostStringBytes) {
        return false;
    }
    request->strings.resize(std::size_t{h.pathBytes} + h.argBytes);
    if (!readAll(socket, request->strings.data(), request->strings.size())) return false;
    return stringsMakeSense(h, request->strings);
}

// What a receive of the requests socket gave.
enum class Received { Request, Nonsense, End };

// A Spawn request as one message of the requests socket. A message that
// makes no sense has its descriptors closed.
Received receiveOne(int socket, Request* request, int flags) {
    std::vector<char> bytes(sizeof(RequestHeader) + kDirectBytes);
    int messageFlags = 0;
    const ssize_t got = receiveWithDescriptors(socket, bytes.data(), bytes.size(), flags, request, &messageFlags);
    if (got < 0 && errno == EAGAIN) return Received::Nonsense;
    if (got <= 0) return Received::End;
    const auto size = static_cast<std::size_t>(got);
    bool sense = (messageFlags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && size >= sizeof(RequestHeader);
    if (sense) {
        std::memcpy(&request->header, bytes.data(), sizeof(RequestHeader));
        request->strings.assign(bytes.data() + sizeof(RequestHeader), size - sizeof(RequestHeader));
        sense = request->header.kind == RequestKind::Spawn && stringsMakeSense(request->header, request->strings) &&
                std::find(request->fds.begin(), request->fds.end(), -1) == request->fds.end();
    }
    if (!sense) {
        for (int& fd : request->fds) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    return sense ? Received::Request : Received::Nonsense;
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

// What a spare keeper tells the spawner through the took pipe once it has
// a run: its pid and the run's number.
struct Took {
    int64_t pid = 0;
    uint64_t run = 0;
};
static_assert(sizeof(Took) <= PIPE_BUF && sizeof(Took) <= sizeof(KeeperSetup::announcement), "written at once");

struct State {
    int socket = -1;    // the caller's requests to the spawner
    int requests = -1;  // the spares' end of the requests socket, or -1
    std::array<int, 2> took{-1, -1};
    int descriptors = 0;
    std::vector<Keeper> live;    // the keepers of runs, until reaped
    std::vector<pid_t> spares;   // spare keepers waiting for a run
    std::size_t spareCount = 0;  // how many to keep ready
    bool callerGone = false;
};

// The runs that spares took.
void readTook(State& state) {
    Took took;
    while (read(state.took[0], &took, sizeof took) == static_cast<ssize_t>(sizeof took)) {
        const auto pid = static_cast<pid_t>(took.pid);
        const auto spare = std::find(state.spares.begin(), state.spares.end(), pid);
        if (spare == state.spares.end()) continue;
        state.spares.erase(spare);
        state.live.push_back(Keeper{took.run, pid});
    }
}

// Ends every child that is neither a keeper nor a spare: what a keeper that
// was killed had under it, given to the spawner as its parents ended.
void endStrays(const State& state) {
    std::vector<pid_t> keep(state.spares);
    for (const Keeper& k : state.live) keep.push_back(k.pid);
    killChildren(0, keep.data(), static_cast<int>(keep.size()));
}

// Reaps every child that has ended; the keepers among them are done, and a
// spare that ended idle (something killed it) is made again. A keeper that
// did not end well, or a child that is neither, calls for an end of strays.
void reapEnded(State& state) {
    readTook(state);
    bool strays = false;
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == EINTR) continue;
        if (pid <= 0) break;
        if (const auto spare = std::find(state.spares.begin(), state.spares.end(), pid); spare != state.spares.end()) {
            state.spares.erase(spare);
            continue;
        }
        const auto it =
            std::find_if(state.live.begin(), state.live.end(), [pid](const Keeper& k) { return k.pid == pid; });
        if (it == state.live.end() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) strays = true;
        if (it != state.live.end()) state.live.erase(it);
    }
    if (strays) endStrays(state);
}

// The keeper's plan of a request, whose strings and descriptors it holds.
struct PlanOf {
    std::vector<char*> argv;
    KeeperPlan plan{};
};
void planOf(Request& request, int descriptors, PlanOf* made) {
    const RequestHeader& h = request.header;
    char* p = request.strings.data() + h.pathBytes;
    for (uint32_t i = 0; i < h.argc; ++i) {
        made->argv.push_back(p);
        p += std::strlen(p) + 1;
    }
    made->argv.push_back(nullptr);
    const auto& fds = request.fds;
    const ChildPlan program{
        request.strings.data(), made->argv.data(), fds[0], fds[1], fds[2], fds[3], h.limits, 0, descriptors};
    made->plan = KeeperPlan{program, fds[4], h.cpuSeconds, h.processes, h.idleSeconds, runsCgroupFolder().c_str()};
}

// Forks the keeper of a request; when it cannot, says so in the run's report
// pipe.
void spawnKeeper(Request& request, State& state) {
    PlanOf made;
    planOf(request, state.descriptors, &made);
    const pid_t pid = forkWhenThereIsRoom([] { return fork(); });
    if (pid == 0) keepRun(made.plan);
    Report answer;
    answer.kind = pid < 0 ? ReportKind::StartFailed : ReportKind::Forked;
    answer.step = StartStep::Fork;
    answer.error = pid < 0 ? errno : 0;
    writeAll(request.fds[3], &answer, sizeof answer);
    if (pid > 0) state.live.push_back(Keeper{request.header.run, pid});
    for (const int fd : request.fds) close(fd);
}

// A spare keeper: prepared while it waits (its signals, a subreaper, its
// user namespace or its run's cgroup), it takes one request of the requests
// socket, tells the spawner, answers the caller and keeps the run. It ends
// with the spawner while it waits; once it has a run, the run's end is its
// own, whatever becomes of the spawner.
[[noreturn]] void serveAsSpare(const State& state, pid_t spawner) {
    // A sandbox's spawner's folder of the runs' cgroups stays until the
    // spare has made its own.
    const std::array<int, 3> keep{state.requests, state.took[1], runsCgroupDescriptor()};
    closeAllBut(keep.data(), static_cast<int>(keep.size()), state.descriptors);
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != spawner) _exit(0);
#else
    static_cast<void>(spawner);
#endif
    KeeperSetup setup;
    prepareKeeper(setup, runsCgroupFolder().c_str(), true);
    Request request;
    for (;;) {
        const Received got = receiveOne(state.requests, &request, 0);
        if (got == Received::Request) break;
        // Its end: the caller is gone.
        if (got == Received::End) {
            setup.group.remove();
            _exit(0);
        }
    }
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, 0);
#endif
    close(state.requests);
    // The spawner hears of the run once the program has started: nothing
    // but the program's start is on the run's way. The caller's first
    // answer is the keeper's own.
    const Took took{getpid(), request.header.run};
    setup.announce = state.took[1];
    std::memcpy(setup.announcement.data(), &took, sizeof took);
    setup.announcementBytes = sizeof took;
    PlanOf made;
    planOf(request, state.descriptors, &made);
    keepRun(made.plan, setup);
}

// As many spares as the caller asked for, while it is there and a requests
// socket was handed over.
void makeSpares(State& state) {
    if (state.requests < 0 || state.callerGone) return;
    const pid_t self = getpid();
    while (state.spares.size() < state.spareCount) {
        const pid_t pid = fork();
        if (pid == 0) serveAsSpare(state, self);
        if (pid < 0) return;
        state.spares.push_back(pid);
    }
}

// Serves one request; false when the caller is gone.
bool serve(State& state) {
    Request request;
    const bool understood = receiveRequest(state.socket, &request);
    const RequestKind kind = request.header.kind;
    const bool complete = std::find(request.fds.begin(), request.fds.end(), -1) == request.fds.end();
    if (!understood || (kind == RequestKind::Spawn && !complete) ||
        (kind == RequestKind::Requests && state.requests >= 0)) {
        for (const int fd : request.fds) {
            if (fd >= 0) close(fd);
        }
        return understood;
    }
    switch (kind) {
        case RequestKind::Spawn: spawnKeeper(request, state); return true;
        case RequestKind::Requests:
            state.requests = request.fds[0];
            state.spareCount = std::min<std::size_t>(request.header.argc, 64);
            makeSpares(state);
            return true;
        case RequestKind::Kill: break;
    }
    // Not yet reaped (else it is not in the list): its pid is its own. A
    // spare may tell of its run only now.
    readTook(state);
    const uint64_t run = request.header.run;
    const auto it = std::find_if(state.live.begin(), state.live.end(), [run](const Keeper& k) { return k.run == run; });
    if (it != state.live.end()) kill(it->pid, SIGKILL);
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
    State state;
    state.socket = socket;
    state.descriptors = descriptorLimit();
    if (::pipe(state.took.data()) != 0 || setCloseOnExec(state.took[0]) != 0 || setCloseOnExec(state.took[1]) != 0 ||
        setNonBlocking(state.took[0]) != 0) {
        _exit(1);
    }
    while (!state.callerGone || !state.live.empty() || !state.spares.empty()) {
        // Without a spare (none could be forked), the spawner takes the
        // requests of the requests socket itself, and says why they fail.
        const bool takeRequests = state.spares.empty() && state.requests >= 0 && !state.callerGone;
        std::array<pollfd, 4> fds{pollfd{state.callerGone ? -1 : socket, POLLIN, 0}, pollfd{woken, POLLIN, 0},
                                  pollfd{state.took[0], POLLIN, 0},
                                  pollfd{takeRequests ? state.requests : -1, POLLIN, 0}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents != 0) readTook(state);
        if (fds[1].revents != 0) {
            std::array<char, 64> drain{};
            while (read(woken, drain.data(), drain.size()) > 0) {
            }
            reapEnded(state);
        }
        if (fds[0].revents != 0 && !serve(state)) {
            state.callerGone = true;
            // Spares wait for nothing now.
            for (const pid_t spare : state.spares) kill(spare, SIGKILL);
        }
        if (fds[3].revents != 0) {
            Request request;
            if (receiveOne(state.requests, &request, MSG_DONTWAIT) == Received::Request) spawnKeeper(request, state);
        }
        makeSpares(state);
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
    // not become another descriptor's meanwhile. Its spares, which wait on
    // the requests socket, end with it.
    if (sp.socket >= 0) shutdown(sp.socket, SHUT_RDWR);
    if (sp.requests >= 0) shutdown(sp.requests, SHUT_RDWR);
    sp.gone = true;
}

void leaveInheritedSpawner() {
    Spawner& sp = processSpawner();
    if (sp.socket >= 0) close(sp.socket);
    if (sp.requests >= 0) close(sp.requests);
    sp.socket = -1;
    sp.requests = -1;
    sp.pid = 0;
    sp.gone = false;
}

std::size_t spareKeepers() {
    static const std::size_t count = [] {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        return static_cast<std::size_t>(std::clamp<long>(cores / 2, 2, 8));
    }();
    return count;
}

void offerRequests(Spawner& sp) {
#if defined(SOCK_SEQPACKET) && defined(__linux__)
    std::array<int, 2> ends{-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) return;
    Fd mine(aboveStandardStreams(ends[0]));
    const Fd theirs(aboveStandardStreams(ends[1]));
    RequestHeader header;
    header.kind = RequestKind::Requests;
    header.argc = static_cast<uint32_t>(spareKeepers());
    if (!mine.isOpen() || !theirs.isOpen()) return;
    std::string bytes = headerBytes(header);
    const int theirEnd = theirs.get();
    const std::lock_guard<std::mutex> lock(sp.sending);
    if (sendWithDescriptors(sp.socket, bytes, &theirEnd, 1, kSendFlags) != static_cast<ssize_t>(bytes.size())) return;
    sp.requests = mine.release();
#else
    static_cast<void>(sp);
#endif
}

bool spawnerRunning(Spawner& sp) {
    const std::lock_guard<std::mutex> lock(sp.sending);
    return sp.socket >= 0 && !sp.gone;
}

namespace {

// A run sent to the spare keepers: null when none could have it (its plan,
// `report` and `control` then as they were, or the plan's report pipe a new
// one), and the run goes through the spawner. This process closes its
// write end of the report pipe once the request is on its way, so that the
// pipe's end, before any answer, says that no keeper holds the request: the
// spares and the spawner have ended, and nothing was started.
std::unique_ptr<Process> startBySpare(Spawner& sp, const RequestHeader& header, const std::string& strings,
                                      StartPlan& plan, Fd& report, Fd& control) {
    std::string bytes = headerBytes(header) + strings;
    if (sp.requests < 0 || bytes.size() > sizeof(RequestHeader) + kDirectBytes) return nullptr;
    const std::array<int, kSpawnFds> fds{plan.input.get(), plan.output.get(), plan.errors.get(), plan.report.get(),
                                         plan.control.get()};
    // Not waiting: a full queue (every spare busy) goes to the spawner.
    const ssize_t sent = sendWithDescriptors(sp.requests, bytes, fds.data(), kSpawnFds, kSendFlags | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(bytes.size())) return nullptr;
    plan.report.close();
    auto process = std::make_unique<Process>(std::move(report), std::move(control));
    process->spawnedBy(sp, header.run);
    switch (process->awaitTaken()) {
        case Process::Answer::Taken:
            for (Fd* fd : {&plan.input, &plan.output, &plan.errors, &plan.control}) fd->close();
            return process;
        case Process::Answer::Unanswered: fail(sp, "stopped answering");
        case Process::Answer::Dropped: break;
    }
    report = process->giveBackReport();
    control = process->giveBackControl();
    Pipe fresh;
    if (const int error = makePipe(fresh); error != 0) fail(sp, "was gone, and no pipe could be made for the run");
    if (setNonBlocking(fresh.read.get()) != 0) fail(sp, "was gone, and no pipe could be made for the run");
    report = std::move(fresh.read);
    plan.report = std::move(fresh.write);
    return nullptr;
}

}  // namespace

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
    if (std::unique_ptr<Process> p = startBySpare(sp, header, strings, plan, report, control)) return p;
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
    if (sp.requests >= 0) close(sp.requests);
    sp.socket = -1;
    sp.requests = -1;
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
    if (sp.socket >= 0) detail::offerRequests(sp);
    return sp.socket >= 0;
}

}  // namespace genref::runner
