// A pids cgroup of each run, where the process limit must hold for root,
// whom RLIMIT_NPROC does not bind: the run's keeper makes a cgroup of the
// run's own in a pids hierarchy (cgroup v1's pids controller) that this
// process may write, enters it, and sets pids.max at the run's limit and one
// more, itself; the program starts in it, and the kernel makes a fork past
// the limit fail, however fast the processes come, and every process the
// program starts, wherever it moves (setsid, setpgid), stays in it. Once
// the run is over the keeper leaves it for the folder below and removes it.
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

    // Makes FOLDER/KEEPER, the keeper's pid (again FOLDER first, should it
    // be gone), opens its files and moves this process into it; false when
    // it cannot.
    bool make(const char* folder, pid_t keeper);
    bool made() const { return entered_; }
    // Sets its pids.max (0: none); false when it cannot.
    bool limit(uint64_t processes) const;
    // Descriptors of its pids.max and of the folder's cgroup.procs; -1 when
    // none was made.
    int max() const { return max_; }
    int home() const { return home_; }
    // Moves this process back to the folder's cgroup, closes the
    // descriptors and removes the cgroup, which its other processes, all
    // ended, have left.
    void remove();

private:
    char path_[256] = {};
    int procs_ = -1;  // its cgroup.procs, while it is made
    int max_ = -1;    // its pids.max
    int home_ = -1;   // the folder's cgroup.procs
    bool entered_ = false;
    bool made_ = false;
};

}  // namespace genref::runner::detail
