#include "runner/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "runner/spawner.h"

namespace genref::runner::detail {

namespace {

// A program that this process forked, and reaps.
class ForkedProcess final : public Process {
public:
    ForkedProcess(const StartPlan& plan, Fd report);
    ~ForkedProcess() override;

    // Nothing comes before the end: a failed start writes its report before
    // the child ends, and it is read once the child is reaped.
    int reportFd() const override { return -1; }
    void readReports() override {}

    bool hasEnded() override;
    void kill() override;
    void wait() override;

private:
    void killGroup() const;
    bool reap(int options) noexcept;
    [[noreturn]] void lost();
};

ForkedProcess::ForkedProcess(const StartPlan& plan, Fd report) : Process(std::move(report)) {
    std::vector<std::string> arguments = plan.argv;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const ChildPlan child{plan.path.c_str(), argv.data(), plan.input, plan.output,      plan.errors,
                          plan.report,       plan.limits, getpid(),   descriptorLimit()};
    const pid_t pid = fork();
    if (pid == 0) becomeProgram(child);
    if (pid < 0) {
        Report failed;
        failed.step = StartStep::Fork;
        failed.error = errno;
        take(failed);
        return;
    }
    setPid(pid);
    // The child does the same: whichever runs first, the group exists
    // before this thread goes on.
    setpgid(pid, pid);
}

ForkedProcess::~ForkedProcess() {
    if (reaped()) return;
    killGroup();
    reap(0);
}

// On Linux the program is left a zombie until wait(): while the zombie
// exists its pid, the group's id, cannot be given to another process, so
// killing the group cannot hit a stranger. Elsewhere it is reaped here and
// the group is killed right after.
bool ForkedProcess::hasEnded() {
    if (reaped()) return true;
#if defined(__linux__)
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) return false;
        lost();
    }
    return info.si_pid == pid();
#else
    if (!reap(WNOHANG) && errno != EINTR && errno != 0) lost();
    return reaped();
#endif
}

void ForkedProcess::kill() {
    if (hasEnded()) return;
    setKillRequested();
    killGroup();
}

void ForkedProcess::wait() {
    killGroup();
    if (!reaped() && !reap(0)) lost();
    readAvailableReports();
}

// The group's id is the program's pid: the child set it itself, and the
// parent did too in case the child had not run yet. Should the group not
// exist, the program alone is killed.
void ForkedProcess::killGroup() const {
    if (pid() <= 0) return;
    if (::kill(-pid(), SIGKILL) != 0) ::kill(pid(), SIGKILL);
}

// Reaps the child (waiting for it unless WNOHANG); false (errno set, 0 when
// it has not ended) when it was not reaped.
bool ForkedProcess::reap(int options) noexcept {
    int status = 0;
    rusage usage{};
    pid_t got = 0;
    do {
        got = wait4(pid(), &status, options, &usage);
    } while (got < 0 && errno == EINTR && options == 0);
    if (got != pid()) {
        if (got == 0) errno = 0;
        return false;
    }
    setEnded(status, usage);
    return true;
}

// Someone else reaped the child (SIGCHLD ignored, or waitpid(-1)
// elsewhere in the process): its status is gone.
void ForkedProcess::lost() {
    const int error = errno;
    killGroup();
    setEnded(0, rusage{});
    throw std::system_error(error, std::generic_category(),
                            "genref::runner::run: the child was reaped elsewhere (is SIGCHLD ignored?)");
}

}  // namespace

std::unique_ptr<Process> Process::start(const StartPlan& plan, Fd report) {
    if (spawnerRunning()) return startSpawned(plan, std::move(report));
    return std::make_unique<ForkedProcess>(plan, std::move(report));
}

bool Process::killedAtRequest() const { return killRequested_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }

void Process::setEnded(int status, const rusage& usage) {
    status_ = status;
    usage_ = usage;
    reaped_ = true;
}

void Process::take(const Report& r) {
    switch (r.kind) {
        case ReportKind::StartFailed:
            startError_ = startErrorWords(r);
            // The spawner could not fork: there is no program to wait for.
            if (r.step == StartStep::Fork) reaped_ = true;
            break;
        case ReportKind::Started: pid_ = r.pid; break;
        case ReportKind::Ended: {
            const auto asTimeval = [](int64_t micros) {
                return timeval{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
            };
            rusage usage{};
            usage.ru_utime = asTimeval(r.userMicros);
            usage.ru_stime = asTimeval(r.systemMicros);
            usage.ru_maxrss = static_cast<decltype(usage.ru_maxrss)>(r.maxRss);
            setEnded(r.status, usage);
            break;
        }
    }
}

bool Process::readAvailableReports() {
    while (report_.isOpen()) {
        Report r;
        const ssize_t got = read(report_.get(), &r, sizeof r);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        if (got != static_cast<ssize_t>(sizeof r)) {
            report_.close();
            return false;
        }
        take(r);
    }
    return false;
}

}  // namespace genref::runner::detail
