// A program's run as the caller sees it, with one interface whether the
// run's keeper was forked by this process or by the spawner: start it, see
// whether it has ended, ask for its end, wait for it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/descriptors.h"
#include "runner/program_start.h"

namespace genref::runner::detail {

// What a program is started with. The descriptors are the ends that the
// keeper and the program get; the process closes them once they have them.
struct StartPlan {
    std::string path;               // the file to execute
    std::vector<std::string> argv;  // handed to the program as they are
    ProgramLimits limits;
    double cpuSeconds = 0;   // watched by the keeper; 0 for none
    uint64_t processes = 0;  // the run's processes at most; 0 for none
    double idleSeconds = 0;  // the idle bound; 0 for none
    Fd input;
    Fd output;
    Fd errors;
    Fd report;   // the write end of the report pipe
    Fd control;  // the read end of the control pipe
};

struct Spawner;

// One class, without virtual functions, for both ways: the undefined
// behaviour sanitizer's checks of a dynamic type, on calls from many
// threads, now and then probe memory through a pipe of their own that a
// fork at that moment would pass on.
class Process {
public:
    Process(Fd report, Fd control) : report_(std::move(report)), control_(std::move(control)) {}
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // A keeper of this process's own is asked to end the run and reaped.
    ~Process();

    // Starts the run's keeper, which starts the program: through the
    // spawner when one runs, else by a fork of this process. `report` is
    // the read end of the report pipe and `control` the write end of the
    // control pipe, which the process keeps. Returns once the keeper has
    // been forked (its reports, the program's start among them, come
    // while the run goes on); a fork that failed gives a process that has
    // ended, with its start error. Throws RunnerFailure when the spawner
    // does not answer. With `confined` (a sandbox's spawner) the run starts
    // there or not at all.
    static std::unique_ptr<Process> start(StartPlan plan, Fd report, Fd control, Spawner* confined = nullptr);

    // The program's pid, which is its group's id (in the keeper's PID
    // namespace); 0 when it did not start.
    pid_t pid() const { return pid_; }

    // The descriptor to watch for reports (then call readReports), or -1
    // once the keeper has said all it had to.
    int reportFd() const { return report_.get(); }
    void readReports();

    // Whether the run is over: the program and everything it started have
    // ended, or its keeper is gone.
    bool hasEnded();

    // Asks the keeper to end the run, unless it is over.
    void kill();

    // Waits until the run is over. Then what the report said holds.
    void wait();

    int status() const { return ended_.status; }
    rusage usage() const;
    // Whether the caller's request ended it, rather than it ended first.
    bool killedAtRequest() const;
    // The limit at which the keeper ended it, if it did.
    KeeperLimit keeperLimit() const { return ended_.limit; }
    uint64_t processesLeft() const { return static_cast<uint64_t>(ended_.processesLeft); }
    int64_t written() const { return ended_.written; }
    // The keeper ended before it could report the program's end: something
    // killed or stopped it, most likely the program (its child).
    bool keeperLost() const { return keeperLost_; }
    // Why it could not become the program, or empty; and the report of the
    // step that failed.
    const std::string& startError() const { return startError_; }
    const Report& startFailure() const { return startFailure_; }

    // How the keeper came: forked here (`keeper`, this process's child), or
    // by a spawner, as its run `run`.
    void forkedHere(pid_t keeper) { keeper_ = keeper; }
    void spawnedBy(Spawner& sp, uint64_t run) {
        spawner_ = &sp;
        run_ = run;
    }
    // No keeper could be forked.
    void failedToFork(int error);
    // Waits for the spawner's first answer, any report: false when the end
    // of `spawnerSocket` (it ended) comes first. Throws RunnerFailure when
    // the spawner's patience runs out.
    bool awaitAnswer(int spawnerSocket);
    // Waits for the first report of a run whose request went to the spare
    // keepers, while this process holds no write end of the report pipe:
    // Taken, or Dropped when the pipe ends first (no keeper had the request
    // and no program started), or Unanswered when the patience ran out.
    enum class Answer { Taken, Dropped, Unanswered };
    Answer awaitTaken();
    // The pipes' ends, given back to start the run another way.
    Fd giveBackReport() { return std::move(report_); }
    Fd giveBackControl() { return std::move(control_); }

private:
    // Waits for reports until the run is over; false when the spawner's
    // patience ran out first (only when `patient`).
    bool awaitEnd(bool patient);
    void take(const Report& r);
    // The keeper has ended (its report pipe is at its end): reaped, where
    // it is this process's child.
    void keeperEnded();
    // The keeper has not answered in time: ended by force.
    void endKeeper();

    Fd report_;
    Fd control_;
    pid_t keeper_ = 0;
    Spawner* spawner_ = nullptr;
    uint64_t run_ = 0;
    pid_t pid_ = 0;
    bool over_ = false;
    bool keeperLost_ = false;
    bool killRequested_ = false;
    bool answered_ = false;
    Report ended_;
    Report startFailure_;
    std::string startError_;
};

}  // namespace genref::runner::detail
