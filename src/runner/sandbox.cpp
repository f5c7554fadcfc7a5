// A sandbox: bubblewrap started with this program as its command, which
// serves as a spawner inside (serveIfSandboxSpawner), on a socket that
// bubblewrap passes through as descriptor 3. Every run of the sandbox is a
// request on that socket, as for the process's own spawner; a run never
// falls back to a fork outside. For root, bubblewrap is started in a pids
// cgroup of the sandbox's own, which bounds its processes (see
// SandboxBound), and the spawner inside has its folder of the runs'
// cgroups as descriptor 4, where its keepers make theirs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "runner/descriptors.h"
#include "runner/pids_cgroup.h"
#include "runner/program_path.h"
#include "runner/program_start.h"
#include "runner/runner.h"
#include "runner/spawner.h"

namespace genref::runner {

namespace detail {
Outcome runConfined(Spawner& sp, const std::vector<std::string>& argv, std::string_view input, const Limits& limits);

// The bound of a sandbox's processes, in its pids cgroup: its own, and for
// each run going on, its limit and its keeper's room. Raised before a run's
// request goes in, lowered once the run is over (its keeper has ended its
// processes); a lower pids.max than the cgroup holds keeps what is there
// and refuses new processes.
struct SandboxBound {
    // Bubblewrap, the first process of its PID namespace and the spawner,
    // the spare keepers, and room for those that come and go between runs
    // (a spare forked while a keeper that ended is not reaped yet).
    static uint64_t own() { return 3 + spareKeepers() + 8; }
    // A run's keeper (a spare, or one the spawner forks) and the spare the
    // spawner forks in its place.
    static constexpr uint64_t kKeeperRoom = 2;

    std::unique_ptr<SandboxCgroup> cgroup;
    std::mutex lock;
    uint64_t runs = 0;       // the limits and keepers' room of the runs going on
    uint64_t unlimited = 0;  // runs going on without a limit

    void set() const { cgroup->limit(unlimited != 0 ? 0 : own() + runs); }

    // A run's share while it goes on.
    class Held {
    public:
        Held(SandboxBound* bound, uint64_t processes) : bound_(bound), processes_(processes) {
            if (bound_ == nullptr) return;
            const std::lock_guard<std::mutex> guard(bound_->lock);
            if (processes_ == 0) {
                ++bound_->unlimited;
            } else {
                bound_->runs += processes_ + kKeeperRoom;
            }
            bound_->set();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() {
            if (bound_ == nullptr) return;
            const std::lock_guard<std::mutex> guard(bound_->lock);
            if (processes_ == 0) {
                --bound_->unlimited;
            } else {
                bound_->runs -= processes_ + kKeeperRoom;
            }
            bound_->set();
        }

    private:
        SandboxBound* bound_;
        uint64_t processes_;
    };
};
}  // namespace detail

namespace {

constexpr char kServeArgument[] = "--genref-runner-sandbox-spawner";
// The socket's descriptor in the spawner inside, and the folder of its
// runs' cgroups, where it has one.
constexpr int kSocketFd = 3;
constexpr int kCgroupsFd = 4;
// What the spawner says once it serves.
constexpr char kReady = 'R';
constexpr char kInsideSpawner[] = "/run/sandbox/spawner";
// Waits of 100 ms for the spawner's word: a sandbox starts in milliseconds.
constexpr int kStartWaits = 300;

std::string readLink(const char* path) {
    std::array<char, 4096> target{};
    const ssize_t got = readlink(path, target.data(), target.size() - 1);
    return got > 0 ? std::string(target.data(), static_cast<std::size_t>(got)) : std::string();
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

#if defined(__linux__)
// The first line of a small file, or "".
std::string firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}
#endif

// bubblewrap's command line: the namespaces, the folders, the spawner.
std::vector<std::string> bwrapArguments(const std::string& bwrap, const std::string& self, const SandboxPlan& plan,
                                        bool cgroups) {
    std::vector<std::string> a = {bwrap,
                                  "--unshare-user",
                                  "--unshare-pid",
                                  "--unshare-net",
                                  "--unshare-ipc",
                                  "--unshare-uts",
                                  "--unshare-cgroup-try",
                                  "--hostname",
                                  "sandbox",
                                  "--new-session",
                                  "--die-with-parent",
                                  "--ro-bind",
                                  "/usr",
                                  "/usr"};
    // Where these are links into /usr (a merged /usr), links; else the
    // folders themselves, read-only.
    for (const char* folder : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat info {};
        if (lstat(folder, &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            a.insert(a.end(), {"--symlink", readLink(folder), folder});
        } else if (S_ISDIR(info.st_mode)) {
            a.insert(a.end(), {"--ro-bind", folder, folder});
        }
    }
    // Of /etc, what programs and compilers read: the loader's cache, the
    // alternatives (cc), the names of users and groups; no secrets.
    for (const char* file : {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives",
                             "/etc/passwd", "/etc/group", "/etc/nsswitch.conf", "/etc/localtime"}) {
        a.insert(a.end(), {"--ro-bind-try", file, file});
    }
    const std::string size = std::to_string(plan.folderBytes);
    a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size", size, "--tmpfs", "/tmp", "--size", size, "--tmpfs",
                       Sandbox::workingFolder()});
    for (const std::string& path : plan.readOnly)
        a.insert(a.end(), {"--ro-bind", absolutePath(path), absolutePath(path)});
    for (const std::string& path : plan.writable) a.insert(a.end(), {"--bind", absolutePath(path), absolutePath(path)});
    // Nothing but /tmp and the working folder (and the plan's writable
    // folders) may be written.
    a.insert(a.end(), {"--ro-bind",
                       self,
                       kInsideSpawner,
                       "--remount-ro",
                       "/",
                       "--chdir",
                       Sandbox::workingFolder(),
                       "--clearenv",
                       "--setenv",
                       "PATH",
                       "/usr/local/bin:/usr/bin:/bin",
                       "--setenv",
                       "HOME",
                       Sandbox::workingFolder(),
                       "--setenv",
                       "TMPDIR",
                       "/tmp",
                       "--",
                       kInsideSpawner,
                       kServeArgument,
                       std::to_string(kSocketFd)});
    if (cgroups) a.push_back(std::to_string(kCgroupsFd));
    return a;
}

// What bubblewrap said, on one line.
std::string messagesOf(int fd) {
    std::string said;
    std::array<char, 1024> chunk{};
    for (;;) {
        // A bound, should something inside still hold the pipe.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got <= 0 || said.size() > 4096) break;
        said.append(chunk.data(), static_cast<std::size_t>(got));
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    std::replace(said.begin(), said.end(), '\n', ' ');
    return said;
}

}  // namespace

bool Sandbox::kernelHoldsProcessLimit() {
#if defined(__linux__)
    if (geteuid() == 0) return !detail::runsCgroupFolder().empty();
#endif
    return runner::kernelHoldsProcessLimit();
}

std::string whyNoSandbox() {
#if !defined(__linux__)
    return "no sandbox on this system: it takes Linux namespaces and bubblewrap";
#else
    if (detail::findProgram("bwrap", ".", detail::searchPathOfProcess()).path.empty()) {
        return "bubblewrap (bwrap) is not installed: apt-get install bubblewrap";
    }
    if (firstLine("/proc/sys/kernel/unprivileged_userns_clone") == "0" && geteuid() != 0) {
        return "user namespaces are off for users other than root: sysctl -w kernel.unprivileged_userns_clone=1";
    }
    if (firstLine("/proc/sys/user/max_user_namespaces") == "0") {
        return "user namespaces are off: sysctl -w user.max_user_namespaces=10000";
    }
    return "";
#endif
}

Sandbox::Sandbox() : spawner_(std::make_unique<detail::Spawner>()) { spawner_->confined = true; }

std::unique_ptr<Sandbox> Sandbox::start(const SandboxPlan& plan, std::string* why) {
    if (std::string no = whyNoSandbox(); !no.empty()) {
        *why = no;
        return nullptr;
    }
    const std::string bwrap = detail::findProgram("bwrap", ".", detail::searchPathOfProcess()).path;
    const std::string self = readLink("/proc/self/exe");
    if (self.empty() || self.find(" (deleted)") != std::string::npos) {
        *why = "no sandbox: the checker's own program file cannot be found again (/proc/self/exe)";
        return nullptr;
    }

    std::array<int, 2> ends{-1, -1};
#if defined(SOCK_CLOEXEC)
    constexpr int kSocketType = SOCK_STREAM | SOCK_CLOEXEC;
#else
    // Never reached: there is no sandbox without Linux (whyNoSandbox).
    constexpr int kSocketType = SOCK_STREAM;
#endif
    if (socketpair(AF_UNIX, kSocketType, 0, ends.data()) != 0) {
        *why = "no sandbox: could not make a socket: " + detail::errorWords(errno);
        return nullptr;
    }
    detail::Fd mine(detail::aboveStandardStreams(ends[0]));
    detail::Fd theirs(detail::aboveStandardStreams(ends[1]));
    detail::Pipe messages;
    const detail::Fd nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!mine.isOpen() || !theirs.isOpen() || detail::makePipe(messages) != 0 || !nothing.isOpen()) {
        *why = "no sandbox: the checker has run out of open files";
        return nullptr;
    }
    // For root, its processes' cgroup, made before it starts: nothing of
    // the sandbox comes to be outside it.
    auto bound = std::make_unique<detail::SandboxBound>();
    if (geteuid() == 0) bound->cgroup = detail::SandboxCgroup::make();
    if (bound->cgroup != nullptr && !bound->cgroup->limit(detail::SandboxBound::own())) bound->cgroup.reset();
    const int enter = bound->cgroup != nullptr ? bound->cgroup->procs() : -1;
    const int runs = bound->cgroup != nullptr ? bound->cgroup->runs() : -1;
    const std::vector<std::string> arguments = bwrapArguments(bwrap, self, plan, runs >= 0);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int limit = detail::descriptorLimit();
    const pid_t pid = fork();
    if (pid == 0) {
        // Into its cgroup first; only what is async-signal-safe.
        if (enter >= 0 && write(enter, "0", 1) != 1) {
            static constexpr char kCannotEnter[] = "the sandbox could not enter its pids cgroup\n";
            const ssize_t ignored = write(messages.write.get(), kCannotEnter, sizeof kCannotEnter - 1);
            static_cast<void>(ignored);
            _exit(127);
        }
        // The standard streams nothing but errors; descriptor 3 the socket
        // (4 the runs' cgroups), open across the exec, whatever their
        // numbers were.
        const auto place = [](int fd, int at) { return fd == at ? fcntl(at, F_SETFD, 0) == 0 : dup2(fd, at) == at; };
        if (dup2(nothing.get(), 0) < 0 || dup2(nothing.get(), 1) < 0 || dup2(messages.write.get(), 2) < 0) _exit(127);
        int cgroups = runs;
        if (cgroups == kSocketFd) cgroups = fcntl(cgroups, F_DUPFD, kCgroupsFd + 1);
        if (!place(theirs.get(), kSocketFd) || (runs >= 0 && !place(cgroups, kCgroupsFd))) _exit(127);
        const std::array<int, 2> keep{kSocketFd, runs >= 0 ? kCgroupsFd : -1};
        detail::closeAllBut(keep.data(), static_cast<int>(keep.size()), limit);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        *why = "no sandbox: could not start a process: " + detail::errorWords(errno);
        return nullptr;
    }
    theirs.close();
    messages.write.close();
    // Its word that it serves, or the end of the socket when bubblewrap
    // could not make the sandbox.
    char word = 0;
    bool ready = false;
    for (int waits = 0; waits < kStartWaits && !ready; ++waits) {
        pollfd p{mine.get(), POLLIN, 0};
        const int events = poll(&p, 1, 100);
        if (events < 0 && errno != EINTR) break;
        if (events <= 0) continue;
        ready = read(mine.get(), &word, 1) == 1 && word == kReady;
        if (!ready) break;
    }
    if (!ready) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        const std::string said = messagesOf(messages.read.get());
        *why = "bubblewrap could not make the sandbox" + (said.empty() ? std::string() : ": " + said);
        if (said.find("namespace") != std::string::npos) {
            *why += " (user namespaces may be off: sysctl kernel.unprivileged_userns_clone, user.max_user_namespaces)";
        }
        return nullptr;
    }
    std::unique_ptr<Sandbox> sandbox(new Sandbox());
    if (bound->cgroup != nullptr) sandbox->bound_ = std::move(bound);
    sandbox->spawner_->socket = mine.release();
    sandbox->spawner_->pid = pid;
    detail::offerRequests(*sandbox->spawner_);
    sandbox->messages_ = messages.read.release();
    return sandbox;
}

Sandbox::~Sandbox() {
    // Its end ends the spawner, once its runs have ended; then bubblewrap,
    // and with its PID namespace every process in it.
    detail::forgetSpawner(*spawner_);
    if (spawner_->socket >= 0) close(spawner_->socket);
    if (spawner_->requests >= 0) close(spawner_->requests);
    if (spawner_->pid > 0) {
        while (waitpid(spawner_->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (messages_ >= 0) close(messages_);
    // Empty now: everything in it has ended with bubblewrap.
    bound_.reset();
}

Outcome Sandbox::run(const std::vector<std::string>& argv, std::string_view input, const Limits& limits) {
    const detail::SandboxBound::Held share(bound_.get(), limits.processes);
    return detail::runConfined(*spawner_, argv, input, limits);
}

std::string Sandbox::processCgroup() const { return bound_ != nullptr ? bound_->cgroup->path() : std::string(); }

namespace {

// A descriptor's number as an argument, or -1.
int descriptorArgument(const char* text) {
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || fd < 3 || fd > 1000000 || detail::setCloseOnExec(static_cast<int>(fd)) != 0) {
        return -1;
    }
    return static_cast<int>(fd);
}

}  // namespace

void serveIfSandboxSpawner(int argc, char** argv) {
    if ((argc != 3 && argc != 4) || std::strcmp(argv[1], kServeArgument) != 0) return;
    const int fd = descriptorArgument(argv[2]);
    if (fd < 0) _exit(1);
    if (argc == 4) {
        const int cgroups = descriptorArgument(argv[3]);
        if (cgroups < 0) _exit(1);
        detail::useRunsCgroupFolder(cgroups);
    }
    if (!detail::writeAll(fd, &kReady, 1)) _exit(1);
    detail::serveAsSpawner(fd, 0);
}

}  // namespace genref::runner
