// A program's process from its start to its reaping, with one interface
// whether this process forked it or the spawner did: start it, see whether
// it has ended, have its group killed, wait for it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/descriptors.h"
#include "runner/program_start.h"

namespace genref::runner::detail {

// What a program is started with. The descriptors are the child's ends of
// its pipes; the caller closes its copies once the program has started.
struct StartPlan {
    std::string path;               // the file to execute
    std::vector<std::string> argv;  // handed to the program as they are
    ProgramLimits limits;
    int input = -1;
    int output = -1;
    int errors = -1;
    int report = -1;  // the write end of the report pipe
};

class Process {
public:
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    virtual ~Process() = default;

    // Starts the program: through the spawner when one runs, else by a fork
    // of this process. `report` is the read end of the report pipe, which
    // the process keeps. A fork that fails gives a process that has ended,
    // with its start failure. Throws RunnerFailure when the spawner does not
    // answer.
    static std::unique_ptr<Process> start(const StartPlan& plan, Fd report);

    // The program's pid, which is its group's id; 0 when it did not start.
    pid_t pid() const { return pid_; }

    // The descriptor to watch for reports while the program runs (then call
    // readReports), or -1 when none come before its end.
    virtual int reportFd() const = 0;
    virtual void readReports() = 0;

    // Whether the program has ended, without waiting. Its group may still
    // run until wait().
    virtual bool hasEnded() = 0;

    // Ends the program's whole group, unless the program has ended already.
    virtual void kill() = 0;

    // Waits until the program is reaped and the rest of its group is
    // killed. Then status(), usage() and startError() hold.
    virtual void wait() = 0;

    bool reaped() const { return reaped_; }
    int status() const { return status_; }
    const rusage& usage() const { return usage_; }
    // Whether kill() ended it, rather than it ended by itself first.
    bool killedAtRequest() const;
    // Why it could not become the program, or empty.
    const std::string& startError() const { return startError_; }

protected:
    explicit Process(Fd report) : report_(std::move(report)) {}

    const Fd& reportPipe() const { return report_; }
    void setPid(pid_t pid) { pid_ = pid; }
    void setEnded(int status, const rusage& usage);
    bool killRequested() const { return killRequested_; }
    void setKillRequested() { killRequested_ = true; }
    // Takes in one report.
    void take(const Report& r);
    // Reads every report that has come, without waiting; false once the
    // pipe has closed (or brought less than a report).
    bool readAvailableReports();

private:
    Fd report_;
    pid_t pid_ = 0;
    bool reaped_ = false;
    bool killRequested_ = false;
    int status_ = 0;
    rusage usage_{};
    std::string startError_;
};

}  // namespace genref::runner::detail
