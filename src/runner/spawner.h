// The spawner: a small process, forked early, that forks every run's
// keeper, reaps it, and ends whatever a keeper that was killed left behind.
#pragma once

#include <sys/types.h>

#include <memory>

#include "runner/descriptors.h"
#include "runner/process.h"

namespace genref::runner::detail {

// Whether a spawner is there to start runs: startSpawner() has started one
// and it has not been found gone.
bool spawnerRunning();

// A run started by the spawner, which then has the plan's descriptors (they
// are closed here), `report` and `control`. Null, with all of them left as
// they were, when the spawner was gone before it had the request: runs fork
// their keepers themselves from then on. Throws RunnerFailure when the
// spawner does not answer, or ended before it started the run.
std::unique_ptr<Process> startSpawned(StartPlan& plan, Fd& report, Fd& control);

// Stops using the spawner (closes this process's end of its socket): a
// child forked from a process that has one must not share it. Runs fork
// their keepers themselves then, until startSpawner() starts another.
void forgetSpawner();

// The spawner's pid, 0 when none was started (for tests that make it fail).
pid_t spawnerPid();

// How many waits of 100 ms for an answer the spawner and a run's keeper get
// before a run gives up on them: 300 by default. Counting waits rather
// than time keeps a stopped and resumed checker (Ctrl-Z) from blaming the
// spawner for the time it was stopped itself. For tests.
void setSpawnerPatience(int waits);
int spawnerPatience();

}  // namespace genref::runner::detail
