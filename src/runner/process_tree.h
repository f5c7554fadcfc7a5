// The processes under one process, read from /proc (Linux): a run's keeper
// counts those of its run and ends them, the spawner ends those that lost
// their keeper. Everything here may be called in a child forked from a
// process with many threads: system calls only, no allocation but mmap, no
// lock. Elsewhere nothing is found.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace genref::runner::detail {

// The tasks (threads included) that exist on the whole system now, or 0
// where that is not known. On Linux from /proc/loadavg.
uint64_t systemTasks();

// Sends SIGKILL to every child of this process (single-threaded: its
// children are those of its one thread) but `spare` and those in `keep`
// (`kept` of them); how many it signalled, or -1 when its children could
// not be listed. A child not yet reaped holds its pid, so the signal cannot
// reach another process.
int killChildren(pid_t spare, const pid_t* keep = nullptr, int kept = 0);

// The processes under `root` (its descendants, not itself), counted up to
// `most`; zombies only when `zombies`. One pass over /proc.
uint64_t countDescendants(pid_t root, uint64_t most, bool zombies);

// What the processes under `root` have done so far, summed over them. A
// process that ends and is reaped by its parent leaves its CPU time and its
// writes to that parent.
struct Activity {
    uint64_t processes = 0;
    uint64_t cpuNanoseconds = 0;  // their CPU-time clocks (every thread, live or gone)
    uint64_t ticks = 0;           // their own and their reaped children's CPU time, in clock ticks
    uint64_t written = 0;         // bytes written with write calls, theirs and their reaped children's
    // One of them was running or about to (or in an uninterruptible wait, as
    // for the disk) at the look: it is not waiting.
    bool busy = false;
    // Whether, from the look `earlier` to this one, none of them used the
    // CPU nor wrote anything, and none came or went: all of them waited.
    bool waitedSince(const Activity& earlier) const {
        return !busy && !earlier.busy && processes == earlier.processes && cpuNanoseconds == earlier.cpuNanoseconds &&
               ticks == earlier.ticks && written == earlier.written;
    }
};
// One pass over /proc; nothing where /proc cannot be read.
Activity activityUnder(pid_t root);

// The bytes a process wrote with write calls (the "wchar" of its io, which
// includes its reaped children's), or -1 when not known.
int64_t bytesWritten(pid_t pid);

// Whether this process has a child besides `besides`, from the list of its
// children where the system keeps one (else true: it may have).
bool mayHaveOtherChildren(pid_t besides);

// Counts the processes under a run's keeper while the run goes on, cheaply
// most of the time: each check reads the system's number of tasks, and the
// run's processes are counted (one pass over /proc) only when the system
// has gained enough tasks since the last count for the run to be over its
// limit. A burst that comes and goes between two checks is not seen.
class TreeCensus {
public:
    TreeCensus() = default;
    TreeCensus(pid_t root, uint64_t limit);
    // Whether the run has more than `limit` processes now.
    bool overLimit();

private:
    pid_t root_ = 0;
    uint64_t limit_ = 0;  // 0: none
    uint64_t countedTasks_ = 0;
    uint64_t countedMembers_ = 1;
};

}  // namespace genref::runner::detail
