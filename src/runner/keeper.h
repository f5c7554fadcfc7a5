// A run's keeper: a small process between the checker and one program, its
// parent, that stays until the program and everything the program started
// have ended. On Linux it is a child subreaper: a process of the run that
// leaves the program's group or session (setsid, setpgid, a double fork)
// stays under the keeper, which counts it while the run goes on and ends it
// with the run. It watches the program's CPU time and its processes, ends
// the run at their limits, when it waits (the idle bound), or when the
// caller asks (through the control pipe), and reports the program's end
// through the report pipe. The control pipe ends when the caller's process
// does, however it ends: its keepers then end their runs.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "runner/program_start.h"

namespace genref::runner::detail {

struct KeeperPlan {
    ChildPlan program;  // its `parent` is set by the keeper
    // The read end of the control pipe: a byte, or its end (the caller is
    // gone), ends the run.
    int control = -1;
    double cpuSeconds = 0;   // the CPU-time limit watched; 0 for none
    uint64_t processes = 0;  // the run's processes at most; 0 for none
    double idleSeconds = 0;  // the idle bound (Limits::idleSeconds); 0 for none
    // The folder of the runs' pids cgroups (runsCgroupFolder()), for root;
    // null or empty for none.
    const char* cgroupFolder = nullptr;
};

// In the keeper after the fork; only system calls and no allocation, so
// that the process it was forked from may have many threads.
[[noreturn]] void keepRun(KeeperPlan plan);

}  // namespace genref::runner::detail
