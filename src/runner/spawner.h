// The spawner: a small process, forked early, that forks every program of a
// run, kills its group when asked, reaps it and reports its end.
#pragma once

#include <sys/types.h>

#include <memory>

#include "runner/descriptors.h"
#include "runner/process.h"

namespace genref::runner::detail {

// Whether startSpawner() has started one (it may have died since).
bool spawnerRunning();

// A program started by the spawner. Throws RunnerFailure when the spawner
// is gone or does not answer.
std::unique_ptr<Process> startSpawned(const StartPlan& plan, Fd report);

// The spawner's pid, 0 when none was started (for tests that make it fail).
pid_t spawnerPid();

// How many waits of 100 ms for an answer the spawner gets before run()
// gives up on it (RunnerFailure): 300 by default. Counting waits rather
// than time keeps a stopped and resumed checker (Ctrl-Z) from blaming the
// spawner for the time it was stopped itself. For tests.
void setSpawnerPatience(int waits);

}  // namespace genref::runner::detail
