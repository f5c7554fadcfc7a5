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
#include <time.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runner/pids_cgroup.h"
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

// What a keeper makes of itself before it starts a run: its signals, a
// subreaper, and for the process limit a user namespace of its own (users
// other than root) or a pids cgroup of the run's own (root). A spare
// keeper, which the spawner forks ahead of the requests, makes it while it
// waits for one.
struct KeeperSetup {
    RunCgroup group;
    bool ownNamespace = false;
    bool prepared = false;
    // Written to `announce` (then closed) once the program has started, or
    // could not: a spare's word to the spawner that it has a run.
    int announce = -1;
    std::array<char, 32> announcement{};
    std::size_t announcementBytes = 0;
};
// `cgroupFolder` as KeeperPlan has it; `processLimited` when the run may
// have a process limit (a spare does not know yet).
void prepareKeeper(KeeperSetup& setup, const char* cgroupFolder, bool processLimited);

// A fork (`start` forks, and gives what fork gives) that finds no room for a
// process (EAGAIN) is tried again, 500 times 2 ms apart: in a sandbox whose
// processes are bounded together (root's), other runs' fork loops may hold
// the room until their keepers, which count them, end them. System calls
// only.
template <typename Start>
pid_t forkWhenThereIsRoom(Start start) {
    pid_t pid = start();
    for (int tries = 0; pid < 0 && errno == EAGAIN && tries < 500; ++tries) {
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
        pid = start();
    }
    return pid;
}

// In the keeper after the fork; only system calls and no allocation, so
// that the process it was forked from may have many threads. Prepared
// first, unless `setup` already is.
[[noreturn]] void keepRun(KeeperPlan plan);
[[noreturn]] void keepRun(KeeperPlan plan, KeeperSetup& setup);

}  // namespace genref::runner::detail
