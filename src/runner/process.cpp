/*
 * Starts a program's run through a keeper process and follows it over two pipes. Reports arrive on
 * one, and readReports drains them into take, which turns each into state such as the pid, a start
 * error or the end; a byte on the other, or its closing, asks for the run's end. The keeper comes
 * from a spawner or from a fork here, and only a forked one is this process's child to reap. The
 * waiting methods poll in short steps and give up after a bounded number of them.
 */
#include "runner/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "runner/keeper.h"
#include "runner/pids_cgroup.h"
#include "runner/runner.h"
#include "runner/spawner.h"

namespace genref::runner::detail {

namespace {

// The longest single poll. Patience is counted in polls, not in time: 50 of them last at most
// about 5 seconds, and less when reports or signals cut some short.
constexpr int kAnswerWaitMs = 100;

// Forks the run's keeper here.
std::unique_ptr<Process> forkKeeper(StartPlan& plan, Fd report, Fd control) {
    auto process = std::make_unique<Process>(std::move(report), std::move(control));
    std::vector<std::string> arguments = plan.argv;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const ChildPlan child{plan.path.c_str(), argv.data(),       plan.input.get(), plan.output.get(),
                          plan.errors.get(), plan.report.get(), plan.limits,      0,
                          descriptorLimit()};
    const KeeperPlan keeper{child,          plan.control.get(), plan.cpuSeconds,
                            plan.processes, plan.idleSeconds,   runsCgroupFolder().c_str()};
    const pid_t pid = fork();
    if (pid == 0) keepRun(keeper);
    // Saved at once, since the closes below may overwrite errno.
    const int error = errno;
    // The keeper has its own copies after the fork. Were the report pipe's write end left open
    // here, readReports would never see the pipe's end.
    for (Fd* fd : {&plan.input, &plan.output, &plan.errors, &plan.report, &plan.control}) fd->close();
    if (pid < 0) {
        process->failedToFork(error);
    } else {
        process->forkedHere(pid);
    }
    return process;
}

}  // namespace

std::unique_ptr<Process> Process::start(StartPlan plan, Fd report, Fd control, Spawner* confined) {
    if (confined != nullptr) {
        // A sandbox's run never starts outside it.
        if (std::unique_ptr<Process> p = startSpawned(*confined, plan, report, control)) return p;
        throw RunnerFailure("the sandbox ended unexpectedly");
    }
    Spawner& own = processSpawner();
    if (spawnerRunning(own)) {
        // Null when the spawner was gone before it had the request.
        if (std::unique_ptr<Process> p = startSpawned(own, plan, report, control)) return p;
    }
    // Also reached when startSpawned gave null, so the plan and both pipe ends must still be whole
    // then.
    return forkKeeper(plan, std::move(report), std::move(control));
}

Process::~Process() {
    if (keeper_ <= 0) return;
    // Its end asks the keeper to end the run, if it has not.
    control_.close();
    keeperEnded();
}

void Process::keeperEnded() {
    if (keeper_ <= 0) return;
    while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Makes a second call do nothing, and keeps endKeeper from signalling a pid that the system
    // may have given to another process.
    keeper_ = 0;
}

void Process::endKeeper() {
    if (keeper_ > 0) {
        ::kill(keeper_, SIGKILL);
    } else if (spawner_ != nullptr) {
        // A spawned keeper is no child of this process, so it is named by its run number.
        endSpawnedKeeper(*spawner_, run_);
    }
}

rusage Process::usage() const {
    const auto asTimeval = [](int64_t micros) {
        // 2345678 microseconds become 2 seconds and 345678 microseconds.
        return timeval{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    };
    rusage usage{};
    usage.ru_utime = asTimeval(ended_.userMicros);
    usage.ru_stime = asTimeval(ended_.systemMicros);
    usage.ru_maxrss = static_cast<decltype(usage.ru_maxrss)>(ended_.maxRss);
    return usage;
}

bool Process::killedAtRequest() const {
    // All three must hold: a program that exited by itself just before the signal reached it does
    // not count, even though its end was requested.
    return ended_.requested != 0 && WIFSIGNALED(ended_.status) && WTERMSIG(ended_.status) == SIGKILL;
}

void Process::failedToFork(int error) {
    Report failed;
    failed.step = StartStep::Fork;
    failed.error = error;
    take(failed);
    // Set here because take does so only for an Ended report; no keeper exists to send one.
    over_ = true;
}

bool Process::awaitAnswer(int spawnerSocket) {
    readReports();
    for (int waits = 0; !answered_; ++waits) {
        if (waits >= spawnerPatience()) throw RunnerFailure("the checker's process spawner stopped answering");
        // The spawner never writes to its socket: it reads as ready only
        // at its end.
        std::array<pollfd, 2> p{pollfd{report_.get(), POLLIN, 0}, pollfd{spawnerSocket, POLLIN, 0}};
        if (poll(p.data(), p.size(), kAnswerWaitMs) < 0 && errno != EINTR) {
            throw RunnerFailure("the checker could not watch a run's report pipe");
        }
        // Read before the socket is looked at, so that an answer sent just before the spawner
        // ended still counts.
        readReports();
        if (!answered_ && p[1].revents != 0) return false;
    }
    return true;
}

Process::Answer Process::awaitTaken() {
    for (int waits = 0;; ++waits) {
        Report r;
        const ssize_t got = read(report_.get(), &r, sizeof r);
        if (got == static_cast<ssize_t>(sizeof r)) {
            take(r);
            return Answer::Taken;
        }
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes mean the pipe's end. EAGAIN, from a non-blocking pipe still held open
        // elsewhere, is the one case worth waiting on.
        if (got >= 0 || errno != EAGAIN) return Answer::Dropped;
        if (waits >= spawnerPatience()) return Answer::Unanswered;
        pollfd p{report_.get(), POLLIN, 0};
        if (poll(&p, 1, kAnswerWaitMs) < 0 && errno != EINTR) {
            throw RunnerFailure("the checker could not watch a run's report pipe");
        }
    }
}

void Process::take(const Report& r) {
    answered_ = true;
    switch (r.kind) {
        case ReportKind::Forked: break;
        case ReportKind::StartFailed:
            startError_ = startErrorWords(r);
            startFailure_ = r;
            break;
        case ReportKind::Started: pid_ = r.pid; break;
        case ReportKind::Ended:
            ended_ = r;
            over_ = true;
            break;
    }
}

void Process::readReports() {
    while (report_.isOpen()) {
        Report r;
        const ssize_t got = read(report_.get(), &r, sizeof r);
        if (got < 0 && errno == EINTR) continue;
        // Nothing more for now. The read end must be non-blocking, or hasEnded would hang here
        // while the program runs.
        if (got < 0 && errno == EAGAIN) return;
        if (got == static_cast<ssize_t>(sizeof r)) {
            take(r);
            continue;
        }
        // The end of the pipe: the keeper and the program (before its exec)
        // are gone. Without the program's end, unless no keeper or program
        // could be forked, something ended the keeper.
        report_.close();
        if (!over_) {
            // An empty startError_ means that no start failure was reported, so startFailure_ says
            // nothing. A pipe that ends after Started alone thus gives a lost keeper; a reported
            // Fork failure does not.
            keeperLost_ = startFailure_.step != StartStep::Fork || startError_.empty();
            over_ = true;
        }
        keeperEnded();
    }
}

bool Process::hasEnded() {
    // Once over, nothing more is read, so a keeper forked here may stay unreaped until the
    // destructor.
    if (!over_) readReports();
    return over_;
}

void Process::kill() {
    if (hasEnded() || killRequested_ || !control_.isOpen()) return;
    const char byte = 1;
    // Should the keeper be gone, its report pipe says so.
    const ssize_t ignored = write(control_.get(), &byte, 1);
    static_cast<void>(ignored);
    // Set even if the write failed, so at most one byte is ever sent.
    killRequested_ = true;
}

void Process::wait() {
    // The run is not left to finish by itself: its end is requested first.
    kill();
    // A keeper that does not answer (something stopped it) is ended by
    // force; the program, its child, dies with it.
    if (!awaitEnd(true)) {
        endKeeper();
        // The forced end closes the pipe, which readReports takes as the run's end. Both waits
        // together can last twice the patience.
        if (!awaitEnd(true)) throw RunnerFailure("the checker's process spawner stopped answering");
    }
}

bool Process::awaitEnd(bool patient) {
    readReports();
    for (int waits = 0; !over_; ++waits) {
        if (patient && waits >= spawnerPatience()) return false;
        pollfd p{report_.get(), POLLIN, 0};
        if (poll(&p, 1, kAnswerWaitMs) < 0 && errno != EINTR) {
            throw RunnerFailure("the checker could not watch a run's report pipe");
        }
        readReports();
    }
    return true;
}

}  // namespace genref::runner::detail
