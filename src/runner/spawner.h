// The spawner: a small process, forked early, that forks every run's
// keeper, reaps it, and ends whatever a keeper that was killed left behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runner/descriptors.h"
#include "runner/process.h"

namespace genref::runner::detail {

// A spawner as its callers see it: the process's own (startSpawner), or the
// one inside a sandbox.
struct Spawner {
    std::mutex sending;  // one request at a time on the socket
    int socket = -1;     // this process's end, or -1: none
    // This process's end of the requests socket, on which spare keepers
    // take runs (see startSpawned), or -1: runs go through the spawner.
    int requests = -1;
    pid_t pid = 0;  // this process's child: the spawner, or the sandbox it is in
    uint64_t lastRun = 0;
    bool gone = false;      // found gone, or no longer to be used: its socket is shut
    bool confined = false;  // a sandbox's
};

// The spare keepers a spawner keeps ready for the runs to come, each a
// process waiting for a request (see startSpawned): half the cores, 2 to 8,
// so that runs on every core at once mostly find one ready. The caller
// tells its spawners, the sandbox's among them.
std::size_t spareKeepers();

// The process's own spawner, which startSpawner() starts.
Spawner& processSpawner();

// Whether a spawner is there to start runs: one was started and it has not
// been found gone.
bool spawnerRunning(Spawner& sp);

// Hands a spawner just started the spares' end of a requests socket, of
// which this process keeps the other (Spawner::requests); where that
// fails, runs go through the spawner.
void offerRequests(Spawner& sp);

// A run started by the spawner, which then has the plan's descriptors (they
// are closed here), `report` and `control`: by one of its spare keepers,
// which waits for a request of the requests socket, prepared, so that
// neither the spawner nor a fork is on the way of the run, or where none
// can take it, by a keeper the spawner forks. Null, with all of them left
// as they were (`report` and the plan's may be a new pipe's ends), when
// the spawner was gone before it had the request. Throws RunnerFailure
// when the spawner does not answer.
std::unique_ptr<Process> startSpawned(Spawner& sp, StartPlan& plan, Fd& report, Fd& control);

// Asks the spawner to kill the keeper of its run `run`, which does not
// answer.
void endSpawnedKeeper(Spawner& sp, uint64_t run);

// Stops using a spawner that is gone or no longer to be used: shuts this
// process's end of its socket, which stays open (other runs may watch it)
// until startSpawner() starts another or the sandbox ends.
void forgetSpawner(Spawner& sp);

// In a child forked from a process that has a spawner: closes the copy of
// its socket, which the child must not use (a shutdown would shut the
// parent's too). Runs fork their keepers themselves then, until
// startSpawner() starts the child's own.
void leaveInheritedSpawner();

// The spawner's loop, on `socket`, until its caller is gone and its runs
// have ended. `parent`, when not 0, is the process that forked it, which
// must still be there.
[[noreturn]] void serveAsSpawner(int socket, pid_t parent);

// The spawner's pid, 0 when none was started (for tests that make it fail).
pid_t spawnerPid();

// How many waits of 100 ms for an answer the spawner and a run's keeper get
// before a run gives up on them: 300 by default. Counting waits rather
// than time keeps a stopped and resumed checker (Ctrl-Z) from blaming the
// spawner for the time it was stopped itself. For tests.
void setSpawnerPatience(int waits);
int spawnerPatience();

}  // namespace genref::runner::detail
