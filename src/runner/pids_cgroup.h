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
//
// A sandbox has one of its own there too ("sandbox.N", see SandboxCgroup),
// which bubblewrap enters before its exec, and whose pids.max bounds all its
// processes together. Inside, where no cgroup hierarchy is seen, the
// spawner has a descriptor of its folder "runs" instead, in which its
// keepers make their runs' cgroups as outside; no program of a run has it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace genref::runner::detail {

// The folder of this process's runs' cgroups, made at the first call (by
// root, where a pids hierarchy is mounted writable); empty where there is
// none. Call it before a fork that starts a keeper: the string stays. In a
// sandbox's spawner, the folder it was handed (useRunsCgroupFolder).
const std::string& runsCgroupFolder();

// In a sandbox's spawner, before anything else: its runs' cgroups are made
// in the folder of descriptor `fd` (/proc/self/fd/FD), which its keepers
// keep until they have made theirs.
void useRunsCgroupFolder(int fd);
// That descriptor, or -1.
int runsCgroupDescriptor();

// The process that made runsCgroupFolder(), whose pid it bears: a child
// forked from it uses the same folder. 0 when there is none.
pid_t runsCgroupOwner();

// Removes `folder` and the runs' and sandboxes' cgroups left in it (those
// that still hold processes stay): in the spawner of the folder's owner as
// it ends.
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
    // Descriptors of its pids.max, of the folder's cgroup.procs and of the
    // folder; -1 when none was made.
    int max() const { return max_; }
    int home() const { return home_; }
    int folder() const { return folder_; }
    // Moves this process back to the folder's cgroup, closes the
    // descriptors and removes the cgroup, which its other processes, all
    // ended, have left.
    void remove();

private:
    char name_[24] = {};  // in the folder
    int folder_ = -1;
    int procs_ = -1;  // its cgroup.procs, while it is made
    int max_ = -1;    // its pids.max
    int home_ = -1;   // the folder's cgroup.procs
    bool entered_ = false;
    bool made_ = false;
};

// A sandbox's pids cgroup, FOLDER/sandbox.N in runsCgroupFolder(), made
// by the checker outside the sandbox before it starts: the child that execs
// bubblewrap enters it (writes "0" to procs()), so that bubblewrap and
// everything under it, whatever it does, stays in it. Its pids.max bounds
// the sandbox's processes and threads, all its runs' together.
class SandboxCgroup {
public:
    // Null where there is no runs' folder (not root, no pids hierarchy) or
    // it cannot be made.
    static std::unique_ptr<SandboxCgroup> make();
    SandboxCgroup(const SandboxCgroup&) = delete;
    SandboxCgroup& operator=(const SandboxCgroup&) = delete;
    // Removes it; its processes must have ended (the sandbox's).
    ~SandboxCgroup();

    const std::string& path() const { return path_; }
    // Its cgroup.procs, open for writing, and its folder "runs", for the
    // runs' cgroups (close-on-exec both).
    int procs() const { return procs_; }
    int runs() const { return runs_; }
    // Sets its pids.max (0: none); false when it cannot.
    bool limit(uint64_t processes) const;

private:
    SandboxCgroup() = default;
    std::string path_;
    int procs_ = -1;
    int max_ = -1;
    int runs_ = -1;
};

}  // namespace genref::runner::detail
