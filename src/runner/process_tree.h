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
