// run(): one program's run, from its start to its outcome. A RunLoop feeds
// the program its input, keeps its output up to the caps, watches its
// wall-clock time and asks the run's keeper to end it at a limit; the keeper
// watches its CPU time and its processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "runner/descriptors.h"
#include "runner/process.h"
#include "runner/program_path.h"
#include "runner/runner.h"
#include "runner/spawner.h"
#include "runner/usage.h"

namespace genref::runner {

namespace {

using Clock = std::chrono::steady_clock;
using detail::Fd;

// How long the output pipes are still read after the run is over. Killed
// processes close their ends at once; a pipe still open after this is held
// by a process that escaped the keeper (where there is no subreaper).
constexpr std::chrono::milliseconds kDrainTime{200};
// The longest poll wait: the wall-clock bound is noticed even while the
// pipes stay quiet.
constexpr int kCheckMs = 100;
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Longer limits are none (about 31 years; they would not fit the clock).
constexpr double kLongest = 1e9;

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

bool isLimit(double seconds) { return seconds > 0 && seconds < kLongest; }

// The wall-clock bound of a run, as given.
double wallBoundOf(const Limits& limits) { return limits.wallSeconds; }

// RLIMIT_CPU in whole seconds. On Linux the CPU time is watched and the
// limit is only a backstop, a second later; elsewhere it is the limit.
uint64_t cpuLimitOf(const Limits& limits) {
    if (!isLimit(limits.seconds)) return 0;
    auto seconds = static_cast<uint64_t>(std::ceil(limits.seconds));
#if defined(__linux__)
    seconds += 1;
#endif
    return seconds;
}

detail::ProgramLimits programLimitsOf(const Limits& limits) {
    detail::ProgramLimits p;
    p.addressSpace = detail::withinHardLimit(RLIMIT_AS, limits.memoryBytes);
    p.cpuSeconds = detail::withinHardLimit(RLIMIT_CPU, cpuLimitOf(limits));
    p.fileBytes = detail::withinHardLimit(RLIMIT_FSIZE, limits.fileBytes);
    p.processes = detail::withinHardLimit(RLIMIT_NPROC, detail::processLimitFor(limits.processes));
    p.openFiles = detail::withinHardLimit(RLIMIT_NOFILE, limits.openFiles);
    return p;
}

[[noreturn]] void outOfResources(OutOfResources::Resource resource, int error) {
    throw OutOfResources(resource, detail::outOfResourcesWords(resource, error));
}

Outcome notStarted(std::string why) {
    Outcome outcome;
    outcome.ending = Ending::CouldNotStart;
    outcome.startError = std::move(why);
    return outcome;
}

// Appends what fits under `cap`; false when part of `bytes` did not fit.
bool keep(std::string& into, const char* bytes, std::size_t count, uint64_t cap) {
    const uint64_t room = cap > into.size() ? cap - into.size() : 0;
    const std::size_t fits = static_cast<std::size_t>(std::min<uint64_t>(room, count));
    into.append(bytes, fits);
    return fits == count;
}

double secondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

[[noreturn]] void systemFailed(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), std::string("genref::runner::run: ") + what);
}

class RunLoop {
public:
    RunLoop(std::string_view input, const Limits& limits, detail::Spawner* confined = nullptr)
        : input_(input), limits_(limits), confined_(confined) {}

    // Starts the program; false when it could not be (see takeOutcome()).
    bool start(const std::string& path, const std::vector<std::string>& argv);
    Outcome takeOutcome() { return std::move(outcome_); }
    // Runs it to its end and says how it ended.
    Outcome finish();

private:
    // Each poll entry with the stream it stands for.
    enum class Stream { Report, Input, Output, Errors };

    bool step();
    void checkProgram();
    void endAt(Limit limit);
    void ended();
    void countInputRead();
    int pollTimeout();
    void watch(const Fd& fd, Stream stream, short events);
    void writeInput();
    void writeInput(Fd& to);
    void readOutput(Stream stream);
    void judgeEnding();
    void checkStartFailure() const;

    std::string_view input_;
    const Limits& limits_;
    detail::Spawner* confined_;
    std::unique_ptr<detail::Process> process_;
    Fd toChild_;
    // A read end of the input pipe kept to ask, once the program has ended,
    // what it left unread there.
    Fd inputLeft_;
    Fd fromOut_;
    Fd fromErr_;
    std::size_t written_ = 0;
    Outcome outcome_;
    Limit limit_ = Limit::None;  // the limit it was ended at, if any
    bool ended_ = false;         // the program has ended and been reaped

    Clock::time_point start_;
    Clock::time_point wallDeadline_ = Clock::time_point::max();
    Clock::time_point nextCheck_;
    Clock::time_point drainUntil_;
    uint64_t piped_ = 0;  // bytes read from its output and error pipes

    std::array<pollfd, 4> fds_{};
    std::array<Stream, 4> streams_{};
    nfds_t count_ = 0;
    std::array<char, kChunk> buffer_{};
};

bool RunLoop::start(const std::string& path, const std::vector<std::string>& argv) {
    detail::Pipe in;
    detail::Pipe out;
    detail::Pipe err;
    detail::Pipe report;
    detail::Pipe control;
    // The run's descriptors, given back before the failure to make one is
    // reported.
    const auto giveBack = [&] {
        for (detail::Pipe* made : {&in, &out, &err, &report, &control}) {
            made->read.close();
            made->write.close();
        }
    };
    {
#if !defined(__linux__)
        const std::lock_guard<std::mutex> lock(detail::startMutex());
#endif
        for (detail::Pipe* pipe : {&in, &out, &err, &report, &control}) {
            if (const int error = detail::makePipe(*pipe); error != 0) {
                // The checker's own descriptors, not the program's.
                giveBack();
                if (error == EMFILE || error == ENFILE) outOfResources(OutOfResources::Resource::Descriptors, error);
                if (error == ENOMEM) outOfResources(OutOfResources::Resource::Memory, error);
                systemFailed(error, "pipe");
            }
        }
        for (const detail::Fd* fd : {&report.read, &control.write}) {
            if (const int error = detail::setNonBlocking(fd->get()); error != 0) systemFailed(error, "fcntl of a pipe");
        }
        detail::StartPlan plan;
        plan.path = path;
        plan.argv = argv;
        plan.limits = programLimitsOf(limits_);
        plan.cpuSeconds = isLimit(limits_.seconds) ? limits_.seconds : 0;
        plan.processes = limits_.processes;
        plan.idleSeconds = isLimit(limits_.idleSeconds) ? limits_.idleSeconds : 0;
        // The read end of the input pipe stays here too (inputLeft_).
        plan.input = detail::Fd(fcntl(in.read.get(), F_DUPFD_CLOEXEC, 3));
        if (!plan.input.isOpen()) {
            const int error = errno;
            giveBack();
            if (error == EMFILE || error == ENFILE) outOfResources(OutOfResources::Resource::Descriptors, error);
            systemFailed(error, "dup of a pipe");
        }
        plan.output = std::move(out.write);
        plan.errors = std::move(err.write);
        plan.report = std::move(report.write);
        plan.control = std::move(control.read);
        // What the pipe takes of the input is in it before the start: the
        // program finds it there, without waiting for this process's turn.
        if (const int error = detail::setNonBlocking(in.write.get()); error != 0) {
            systemFailed(error, "fcntl of a pipe");
        }
        writeInput(in.write);
        start_ = Clock::now();
        process_ = detail::Process::start(std::move(plan), std::move(report.read), std::move(control.write), confined_);
    }
    for (const Fd* fd : {&out.read, &err.read}) {
        if (const int error = detail::setNonBlocking(fd->get()); error != 0) systemFailed(error, "fcntl of a pipe");
    }
    toChild_ = std::move(in.write);
    inputLeft_ = std::move(in.read);
    fromOut_ = std::move(out.read);
    fromErr_ = std::move(err.read);
    if (written_ == input_.size()) toChild_.close();
    const double wall = wallBoundOf(limits_);
    if (isLimit(wall)) {
        wallDeadline_ = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wall));
    }
    return true;
}

Outcome RunLoop::finish() {
    while (step()) {
    }
    judgeEnding();
    return std::move(outcome_);
}

// One round: the program's end and its limits, then one poll of its pipes.
// False once the run is over.
bool RunLoop::step() {
    if (!ended_) checkProgram();
    if (ended_) {
        if (!process_->startError().empty()) return false;
        if (!fromOut_.isOpen() && !fromErr_.isOpen()) return false;
        if (Clock::now() >= drainUntil_) {
            outcome_.strayProcess = true;
            return false;
        }
    }
    count_ = 0;
    if (!ended_ && process_->reportFd() >= 0) {
        fds_[count_] = {process_->reportFd(), POLLIN, 0};
        streams_[count_++] = Stream::Report;
    }
    watch(toChild_, Stream::Input, POLLOUT);
    watch(fromOut_, Stream::Output, POLLIN);
    watch(fromErr_, Stream::Errors, POLLIN);
    if (poll(fds_.data(), count_, pollTimeout()) < 0) {
        if (errno == EINTR || errno == EAGAIN) return true;
        systemFailed(errno, "poll");
    }
    for (nfds_t i = 0; i < count_; ++i) {
        if (fds_[i].revents == 0) continue;
        switch (streams_[i]) {
            case Stream::Report: process_->readReports(); break;
            case Stream::Input: writeInput(); break;
            case Stream::Output:
            case Stream::Errors: readOutput(streams_[i]); break;
        }
    }
    return true;
}

void RunLoop::watch(const Fd& fd, Stream stream, short events) {
    if (!fd.isOpen()) return;
    fds_[count_] = {fd.get(), events, 0};
    streams_[count_++] = stream;
}

// Whether the run is over, or past its wall-clock bound.
void RunLoop::checkProgram() {
    if (process_->hasEnded()) {
        ended();
        return;
    }
    if (Clock::now() >= wallDeadline_) endAt(Limit::WallTime);
}

// Has the run ended at a limit.
void RunLoop::endAt(Limit limit) {
    limit_ = limit;
    process_->kill();
    ended();
}

// The run is over or is being ended: once it is, what its processes wrote
// is still read for a while.
void RunLoop::ended() {
    ended_ = true;
    process_->wait();
    outcome_.wallSeconds = secondsBetween(start_, Clock::now());
    toChild_.close();
    countInputRead();
    drainUntil_ = Clock::now() + kDrainTime;
}

// What the program took of its input: what was written less what its pipe
// still holds. Its group is gone, so none of it is read any more.
void RunLoop::countInputRead() {
    std::size_t unread = 0;
    outcome_.inputReadKnown = detail::unreadInPipe(inputLeft_.get(), &unread) && unread <= written_;
    outcome_.inputRead = outcome_.inputReadKnown ? written_ - unread : written_;
    inputLeft_.close();
}

int RunLoop::pollTimeout() {
    if (ended_) return msUntil(drainUntil_, kCheckMs);
    return msUntil(wallDeadline_, kCheckMs);
}

void RunLoop::writeInput() { writeInput(toChild_); }

void RunLoop::writeInput(Fd& to) {
    if (!to.isOpen() || written_ == input_.size()) return;
    const ssize_t put = write(to.get(), input_.data() + written_, input_.size() - written_);
    if (put > 0) {
        written_ += static_cast<std::size_t>(put);
        if (written_ == input_.size()) to.close();
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        // Not EPIPE: inputLeft_ keeps a read end open, so that a program
        // that closed its input only leaves the pipe full until it ends.
        to.close();
    }
}

void RunLoop::readOutput(Stream stream) {
    const bool isOut = stream == Stream::Output;
    Fd& from = isOut ? fromOut_ : fromErr_;
    if (!from.isOpen()) return;
    const ssize_t n = read(from.get(), buffer_.data(), buffer_.size());
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        from.close();
        return;
    }
    if (n < 0) return;
    const auto size = static_cast<std::size_t>(n);
    piped_ += size;
    if (!isOut) {
        if (!keep(outcome_.err, buffer_.data(), size, limits_.errorCap)) outcome_.errTruncated = true;
    } else if (!keep(outcome_.out, buffer_.data(), size, limits_.outputCap)) {
        // One byte past the cap ends the run; a program that ended by
        // itself with too much output has still passed the cap.
        if (!ended_) {
            endAt(Limit::Output);
        } else if (limit_ == Limit::None) {
            limit_ = Limit::Output;
        }
    }
}

// The ending, from the limit the run was ended at (if the program had not
// ended first) or from how the program ended.
void RunLoop::judgeEnding() {
    if (!process_->startError().empty() && !process_->keeperLost()) {
        const double wallSeconds = outcome_.wallSeconds;
        if (process_->pid() == 0) checkStartFailure();
        outcome_ = notStarted(process_->startError());
        outcome_.wallSeconds = wallSeconds;
        return;
    }
    outcome_.stoppedReading = written_ < input_.size();
    if (process_->keeperLost()) {
        // Nothing of the program's end is known but that it ended with its
        // keeper, its parent.
        outcome_.ending = Ending::ResourceLimit;
        outcome_.limit = Limit::Parent;
        outcome_.limitWords = detail::parentKilledWords();
        return;
    }
    const rusage usage = process_->usage();
    outcome_.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
#if defined(__APPLE__)
    constexpr uint64_t kMaxRssUnit = 1;  // bytes
#else
    constexpr uint64_t kMaxRssUnit = 1024;  // KiB
#endif
    outcome_.peakMemoryBytes = usage.ru_maxrss > 0 ? static_cast<uint64_t>(usage.ru_maxrss) * kMaxRssUnit : 0;
    outcome_.processesLeft = process_->processesLeft();

    const int status = process_->status();
    if (limit_ != Limit::Output && !process_->killedAtRequest()) limit_ = Limit::None;
    if (limit_ == Limit::None) {
        switch (process_->keeperLimit()) {
            case detail::KeeperLimit::None: break;
            case detail::KeeperLimit::CpuTime: limit_ = Limit::CpuTime; break;
            case detail::KeeperLimit::Processes: limit_ = Limit::Processes; break;
            case detail::KeeperLimit::Idle: limit_ = Limit::Idle; break;
        }
    }
    if (limit_ == Limit::None && WIFSIGNALED(status)) {
        // The kernel's own ends at the program's resource limits, told from
        // the same signals that the program sent itself: the kernel sends
        // SIGXCPU and SIGKILL only past the CPU-time limit, and SIGXFSZ only
        // at a write that would make a file larger than its limit, which
        // takes writing that much (where the system says what was written).
        const int signal = WTERMSIG(status);
        const bool overCpu = isLimit(limits_.seconds) && outcome_.cpuSeconds >= limits_.seconds;
        if ((signal == SIGXCPU || signal == SIGKILL) && overCpu) limit_ = Limit::CpuTime;
        const int64_t wrote = process_->written();
        const bool wroteEnough = wrote < 0 || static_cast<uint64_t>(wrote) >= piped_ + limits_.fileBytes;
        if (signal == SIGXFSZ && limits_.fileBytes != 0 && wroteEnough) limit_ = Limit::FileSize;
    }
    outcome_.limit = limit_;
    switch (limit_) {
        case Limit::None: break;
        case Limit::CpuTime:
            outcome_.ending = Ending::TimeLimit;
            outcome_.limitWords = detail::cpuLimitWords(limits_.seconds);
            return;
        case Limit::WallTime:
            outcome_.ending = Ending::TimeLimit;
            outcome_.limitWords = detail::wallLimitWords(wallBoundOf(limits_), outcome_.cpuSeconds);
            return;
        case Limit::Idle:
            outcome_.ending = Ending::TimeLimit;
            outcome_.limitWords = detail::idleLimitWords(
                limits_.idleSeconds, !outcome_.stoppedReading && outcome_.inputRead == input_.size());
            return;
        case Limit::Output:
            outcome_.ending = Ending::OutputLimit;
            outcome_.limitWords = detail::outputLimitWords(limits_.outputCap);
            return;
        case Limit::Processes:
            outcome_.ending = Ending::ResourceLimit;
            outcome_.limitWords = detail::processLimitWords(limits_.processes);
            return;
        case Limit::FileSize:
            outcome_.ending = Ending::ResourceLimit;
            outcome_.limitWords = detail::fileLimitWords(limits_.fileBytes);
            return;
        case Limit::Parent: break;
    }
    if (WIFSIGNALED(status)) {
        outcome_.ending = Ending::Signaled;
        outcome_.signal = WTERMSIG(status);
    } else {
        outcome_.ending = Ending::Exited;
        outcome_.status = WEXITSTATUS(status);
    }
}

// A keeper or a program that could not be forked, for want of processes or
// memory, is the checker's failure: throws.
void RunLoop::checkStartFailure() const {
    const detail::Report& failure = process_->startFailure();
    if (failure.step != detail::StartStep::Fork) return;
    if (failure.error == EAGAIN) outOfResources(OutOfResources::Resource::Processes, failure.error);
    if (failure.error == ENOMEM) outOfResources(OutOfResources::Resource::Memory, failure.error);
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
    RunLoop loop(input, limits);
    if (!loop.start(found.path, argv)) return loop.takeOutcome();
    return loop.finish();
}

namespace detail {

Outcome runConfined(Spawner& sp, const std::vector<std::string>& argv, std::string_view input, const Limits& limits) {
    if (argv.empty()) return notStarted("no program given");
    FoundProgram found = findProgram(argv[0], ".", searchPathOfProcess());
    if (found.path.empty()) return notStarted(found.reason);
    // Inside, the working folder is another: the path is made absolute.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(found.path, error);
    if (!error) found.path = absolute.lexically_normal().string();
    RunLoop loop(input, limits, &sp);
    if (!loop.start(found.path, argv)) return loop.takeOutcome();
    return loop.finish();
}

}  // namespace detail

}  // namespace genref::runner
