// A pids cgroup of each run, where the process limit must hold for root,
// whom RLIMIT_NPROC does not bind: the run's keeper makes a cgroup of the
// run's own in a pids hierarchy (cgroup v1's pids controller) that this
// process may write, with pids.max at the run's limit, and the program
// moves into it before its exec; the kernel then makes a fork past the
// limit fail, however fast the processes come, and every process the
// program starts, wherever it moves (setsid, setpgid), stays in it. The
// keeper removes the cgroup once the run is over.
//
// The runs' cgroups are in one folder of this process's own,
// "genref-runner.PID" beside this process's cgroup, made at the first
// need; the spawner removes it when it ends. Folders of processes that are
// gone (a checker that was killed) are removed when the next one is made.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace genref::runner::detail {

// The folder of this process's runs' cgroups, made at the first call (by
// root, where a pids hierarchy is mounted writable); empty where there is
// none. Call it before a fork that starts a keeper: the string stays.
const std::string& runsCgroupFolder();

// The process that made runsCgroupFolder(), whose pid it bears: a child
// forked from it uses the same folder. 0 when there is none.
pid_t runsCgroupOwner();

// Removes `folder` and the runs' cgroups left in it (those that still hold
// processes stay): in the spawner of the folder's owner as it ends.
void removeRunsCgroupFolder(const std::string& folder);

// Removes the folders in the pids cgroup `cgroup` (their runs' cgroups
// first) of processes that are gone; runsCgroupFolder() does at its first
// call.
void removeStaleRunsCgroupFolders(const std::string& cgroup);

// A run's own cgroup, in its keeper after the fork: system calls only.
class RunCgroup {
public:
    RunCgroup() = default;
    RunCgroup(const RunCgroup&) = delete;
    RunCgroup& operator=(const RunCgroup&) = delete;
    ~RunCgroup() { remove(); }

    // Makes FOLDER/KEEPER, the keeper's pid, with pids.max at `processes`
    // (again FOLDER first, should it be gone); false when it cannot.
    bool make(const char* folder, pid_t keeper, uint64_t processes);
    // A descriptor of its cgroup.procs, for the program to write "0" to,
    // moving itself in; -1 when none was made.
    int procs() const { return procs_; }
    // Closes the descriptor and removes the cgroup, which its processes,
    // all ended, have left.
    void remove();

private:
    char path_[256] = {};
    int procs_ = -1;
    bool made_ = false;
};

}  // namespace genref::runner::detail
