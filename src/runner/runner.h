// Runs one program as a child process: feeds it its standard input, keeps
// its standard output and standard error up to a cap, ends it at a time
// limit, and says how it ended and what it used. The checker calls run()
// from several worker threads at once.
//
// Each run has a keeper, a small process that is the program's parent and
// stays until everything the program started has ended. On Linux it is a
// child subreaper: a process that leaves the program's group or session
// (setsid, setpgid) stays under it, is counted with the run and ended with
// it (Outcome::processesLeft). On macOS there is no subreaper: such a
// process is reparented to launchd, and only the program's group is ended
// (Outcome::strayProcess tells when one still held its output).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace genref::runner {

struct Limits {
    // CPU time (user and system) the program may use, in seconds; 0 (or
    // less) for none. On Linux the keeper watches the CPU time of the
    // program's process (all its threads) while it runs and ends the run
    // when it passes the limit; RLIMIT_CPU, a second above it, stands behind
    // that, for every process of the run on its own. Elsewhere RLIMIT_CPU
    // alone holds it, rounded up to whole seconds. A busy machine slows a
    // program down but does not add to its CPU time. A SIGXCPU or SIGKILL
    // that the program gets before it has used that much (one it sent
    // itself) is a signal, not the limit.
    double seconds = 10;
    // Wall-clock bound of one run, counted from its start, for a program
    // that waits (sleeps, reads a terminal) without using CPU time; 0 (or
    // less, the default) for none. The caller chooses it: wide enough that a
    // busy machine does not reach it by slowing a program that computes.
    double wallSeconds = 0;
    // The idle bound, for a program that waits without end (sleeps, stops
    // itself, waits for a child that waits) and need not be waited for up to
    // the wall-clock bound: a run that, for this many seconds on end, has
    // had all the input the caller has for it (or does not read what its
    // pipe holds) and whose processes neither used the CPU nor wrote
    // anything, is ended as waiting (Limit::Idle); 0 (the default) for none.
    // A program that computes, reads or writes, however slowly, is never
    // idle, nor one that waits for the caller, which has input still to
    // write into an empty pipe or output still to read. Linux only (the
    // keeper looks at the run's processes in /proc); elsewhere the
    // wall-clock bound alone holds.
    double idleSeconds = 0;
    // Address-space limit (RLIMIT_AS) of the program, so that an allocation
    // past it fails; 0 for none. Lowered to the caller's own hard limit where
    // that is smaller. macOS accepts the limit but does not enforce it.
    uint64_t memoryBytes = 0;
    // Bytes of standard output kept. One byte more ends the run at once
    // (Ending::OutputLimit). There is no "none": pass UINT64_MAX.
    uint64_t outputCap = uint64_t{64} << 20;
    // Bytes of standard error kept; the rest is read and dropped
    // (Outcome::errTruncated), which does not end the run.
    uint64_t errorCap = uint64_t{1} << 20;
    // Largest file the program may write (RLIMIT_FSIZE), in bytes; 0 for
    // none. A write past it sends SIGXFSZ (Limit::FileSize). On Linux a
    // SIGXFSZ that ends a program which had not written that many bytes
    // (besides its output) is one it sent itself: a signal, not the limit.
    uint64_t fileBytes = uint64_t{64} << 20;
    // Processes (threads included) that the run may have at once, the
    // program included, wherever they moved (setsid, setpgid); 0 for none.
    // On Linux the kernel holds it where it can (see
    // kernelHoldsProcessLimit below): for users other than root each run's
    // keeper makes a user namespace of the run's own, in which RLIMIT_NPROC
    // counts that run alone; for root, whom RLIMIT_NPROC does not bind, it
    // makes a pids cgroup of the run's own (pids.max) in a cgroup v1 pids
    // hierarchy that root may write, which the program enters before its
    // exec. Either way a fork past the limit fails, as at the system's own
    // limit, and no burst of processes can pass it; the program sees its
    // fork fail, and its run goes on. Otherwise (no user namespaces, or root
    // without such a hierarchy, as where only cgroup v2 is mounted) the
    // keeper counts the run's processes (a pass over /proc whenever the
    // system has gained enough tasks to make it possible) and ends the run
    // above the limit (Limit::Processes); a burst that comes and goes
    // between two counts, 10 ms apart, is not seen then; for users other
    // than root RLIMIT_NPROC, the system's tasks at the start plus this
    // many, stands behind that. Elsewhere only the system's own limit per
    // user holds.
    uint64_t processes = 256;
    // Descriptors the program may have open at once (RLIMIT_NOFILE); 0
    // leaves it the caller's.
    uint64_t openFiles = 0;
};

enum class Ending {
    Exited,         // the program ended by itself with an exit status
    Signaled,       // a signal ended it (not one sent for a limit)
    TimeLimit,      // over its CPU time, its wall-clock bound or its idle bound (Outcome::limit)
    OutputLimit,    // wrote more than Limits::outputCap bytes
    CouldNotStart,  // no program ran: see Outcome::startError
    ResourceLimit   // over its processes or its file size, or it killed its keeper (Outcome::limit)
};

// The limit that ended a run.
enum class Limit {
    None,
    CpuTime,    // Limits::seconds (TimeLimit)
    WallTime,   // Limits::wallSeconds (TimeLimit)
    Idle,       // Limits::idleSeconds: it was waiting (TimeLimit)
    Output,     // Limits::outputCap (OutputLimit)
    Processes,  // Limits::processes (ResourceLimit)
    FileSize,   // Limits::fileBytes (ResourceLimit)
    // It killed (or stopped) its parent, the run's keeper, which the checker
    // runs (ResourceLimit): the run was ended at once.
    Parent,
};

// The runner itself failed, not the program, in a way that makes the run's
// outcome meaningless: the spawner ended or stopped answering, or its
// answers made no sense. what() says so in words, e.g. "the checker's
// process spawner ended unexpectedly". Later runs fork their keepers
// themselves.
class RunnerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The checker itself lacks what it needs to start a run: descriptors for its
// pipes (EMFILE, ENFILE), a process for the keeper or the program (EAGAIN
// at a fork: the user's or the system's limit of processes), or memory.
// No program was started. what() names the limit and what to change, e.g.
// "the checker has run out of open files: it may have 20 at once (ulimit
// -n), and each run takes 12 while it starts: raise the limit (ulimit -n
// 4096) or run fewer programs at once".
class OutOfResources : public RunnerFailure {
public:
    enum class Resource { Descriptors, Processes, Memory };
    OutOfResources(Resource resource, const std::string& words) : RunnerFailure(words), resource_(resource) {}
    Resource resource() const { return resource_; }

private:
    Resource resource_;
};

struct Outcome {
    Ending ending = Ending::CouldNotStart;
    int status = 0;             // exit status 0..255, when Exited
    int signal = 0;             // the signal's number, when Signaled (name it with signalName)
    std::string out;            // standard output, at most Limits::outputCap bytes
    std::string err;            // standard error, at most Limits::errorCap bytes
    bool errTruncated = false;  // standard error had more than was kept
    double wallSeconds = 0;     // from the fork to the end of the program
    double cpuSeconds = 0;      // user and system time of the program
    // Peak resident set of the program, from the rusage of this one child.
    // On Linux it includes what this process had resident when it forked:
    // the kernel charges the forked copy to the child until its exec.
    uint64_t peakMemoryBytes = 0;
    // Processes of the run that were still running when the program ended
    // by itself (children it left, in its group or not); the keeper ended
    // them. 0 when a limit or the caller ended the run.
    uint64_t processesLeft = 0;
    // Not all of the input was written: the program closed its input, or it
    // ended (by itself or at a limit) before it had read everything.
    bool stoppedReading = false;
    // Bytes of its input the program took: those written into its pipe less
    // those still unread in the pipe when it ended. A pipe accepts up to its
    // capacity (64 KiB or more) whether or not anyone reads, so that what was
    // written alone does not tell a program that never read its input from
    // one that read all of it; what the pipe still held does. Where the
    // system does not say what it held (inputReadKnown false), the bytes
    // written, which is at most that many more. A process that left the
    // program's group and read on after the program ended is not counted.
    uint64_t inputRead = 0;
    bool inputReadKnown = false;
    // After the run was over, something still held its output open and run
    // stopped waiting for it: a process that escaped the keeper, which only
    // happens where there is no subreaper (macOS: one that left the group).
    // It is not this library's child and may still be running.
    bool strayProcess = false;
    // When CouldNotStart: why, in words, e.g. "no such file".
    std::string startError;
    // The limit that ended the run, and what the program did, in words:
    // "it used more than 10.00 s of CPU time", "it was still running after
    // 30.00 s (wall clock), having used 0.01 s of CPU time", "it had read
    // all its input and then neither used the CPU nor wrote anything for 3.0
    // s: it was waiting", "it wrote more
    // than 1 MiB to standard output", "it had more than 256 processes at
    // once", "it tried to write a file larger than 64 MiB", "it killed its
    // parent process, the checker's".
    Limit limit = Limit::None;
    std::string limitWords;
};

// Ignores SIGPIPE in the whole process. run() requires it: a program that
// stops reading its input must make run's write fail with EPIPE, not end the
// caller. Programs started by run() get every signal back at its default.
void ignoreSigpipe();

// Starts a spawner: a small process, forked now, that forks every later
// run's keeper (ahead of the runs: spare keepers, each waiting for a run of
// its own, take the requests). Without it a run forks its keeper itself, and the program's
// peak memory then includes what the caller had resident at the fork (the
// kernel charges the copy to the child until it execs); a fork of a large
// caller is also slower. Call it from the main thread while the process is
// still small and has no other threads. If the caller dies, every run's
// keeper ends its run, and the spawner ends once they have; SIGINT, SIGHUP
// and SIGTERM to the caller's process group do not end them first. False
// when it could not be started (runs then fork their keepers). Should the
// spawner end (a program may kill it), runs already started go on, and
// later ones fork their keepers themselves.
bool startSpawner();

// Runs argv[0] with the arguments argv[1..] and the given standard input.
// argv[0] without a slash is looked up in PATH (once, before the fork) and is
// handed to the program unchanged as its argv[0]. The program runs in a
// process group of its own, with every signal at its default and none
// blocked, and with no descriptor but its standard input, output and error;
// every ending ends the whole run, and the run ends when the process that
// called run() does, however it ends. Safe to call from many threads at once:
// the pipes of a run are close-on-exec from their creation, so that neither
// another run's program nor any other program this process starts holds them.
//
// Requires SIGPIPE ignored (ignoreSigpipe) and nothing else in the process
// reaping this child (SIGCHLD not ignored, no waitpid(-1)). Throws
// std::system_error where the system fails in a way a run cannot report
// (its child is then killed and reaped all the same), std::bad_alloc,
// OutOfResources when this process lacks descriptors, processes or memory
// to start the run, and RunnerFailure when the spawner fails; its run's
// keeper then ends the program.
Outcome run(const std::vector<std::string>& argv, std::string_view input, const Limits& limits = {});

// Whether the kernel itself holds Limits::processes for the runs this
// process starts: Linux, and for a user other than root user namespaces that
// such a user may make, for root a cgroup v1 pids hierarchy that it may
// write. Then a fork past the limit fails, whatever the burst; else the
// keeper counts the run's processes and ends it above the limit
// (Limit::Processes).
bool kernelHoldsProcessLimit();

namespace detail {
struct Spawner;
struct SandboxBound;
}  // namespace detail

// A sandbox for code that is not the user's: a spawner started inside
// bubblewrap (bwrap), which forks every run's keeper there, so that a
// sandbox is made once for many runs (see the manual for what it costs). In
// new user, PID, network, IPC and mount namespaces: the system's folders
// read-only (/usr, the library folders, a few files of /etc), a private
// empty /tmp and working folder (/sandbox, the runs' current folder and
// $HOME), each a tmpfs of SandboxPlan::folderBytes that ends with the
// sandbox, the files and folders of the plan, and nothing else: no home, no
// network but its own loopback, no other process. Every limit of a run holds
// inside as outside; the process limit is counted in the PID namespace, and
// when the sandbox ends every process in it ends, the process that started
// it too, however it ends (bubblewrap dies with it). The environment inside
// is PATH, HOME and TMPDIR alone.
//
// For root, where a pids cgroup can be made (see Limits::processes), a
// sandbox has one of its own, which bubblewrap enters before its exec, so
// that nothing in the sandbox can leave it; the spawner inside has a
// descriptor of a folder in it (no program of a run has), where each run's
// keeper makes the run's own cgroup as outside, so that the kernel holds
// each run's limit inside as outside. The sandbox's pids.max, set as runs
// start and end, bounds all of it together, should a run's cgroup not be
// made: the sandbox's own processes (bubblewrap, the first process of its
// PID namespace, the spawner and its spare keepers, and 8 more for those
// that come and go between runs) and, for each run going on, its
// Limits::processes and 2 (its keeper, and the spare that replaces it). A
// run without a process limit lifts the bound while it goes on.
struct SandboxPlan {
    // Seen inside at the same paths: read-only (the programs to run, the
    // sources to compile) and writable (a compiler's output folder). Made
    // absolute from the current folder.
    std::vector<std::string> readOnly;
    std::vector<std::string> writable;
    // The size of /tmp and of the working folder, each.
    uint64_t folderBytes = uint64_t{256} << 20;
};

class Sandbox {
public:
    // Starts one: null, with `why` in one line, when it cannot be made
    // (whyNoSandbox(), or bubblewrap's own complaint). Start it from a
    // thread that lives as long as the sandbox: bubblewrap ends it when that
    // thread ends. The program that calls this must call
    // serveIfSandboxSpawner() first in main(): the spawner inside is this
    // program, started again.
    static std::unique_ptr<Sandbox> start(const SandboxPlan& plan, std::string* why);
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    // Ends everything inside; the private folders are gone with it.
    ~Sandbox();

    // As run() does, inside: argv[0] is looked up outside (in PATH and the
    // current folder) and must be seen inside (the system's folders or the
    // plan's). Safe to call from many threads at once. Throws RunnerFailure
    // when the sandbox has ended.
    Outcome run(const std::vector<std::string>& argv, std::string_view input, const Limits& limits = {});

    // The runs' working folder inside.
    static const char* workingFolder() { return "/sandbox"; }

    // Whether the kernel holds Limits::processes for the runs in a sandbox,
    // as outside: for users other than root each run's keeper makes a user
    // namespace inside the sandbox's; for root, the run's cgroup in the
    // sandbox's, where a pids hierarchy may be written. Where it does not,
    // the keepers count their runs' processes in the sandbox's PID
    // namespace.
    static bool kernelHoldsProcessLimit();

    // The folder of its pids cgroup (root's), or empty where it has none;
    // its runs' cgroups are in its folder "runs".
    std::string processCgroup() const;

private:
    Sandbox();
    std::unique_ptr<detail::Spawner> spawner_;
    std::unique_ptr<detail::SandboxBound> bound_;
    int messages_ = -1;  // bubblewrap's standard error
};

// Why no sandbox can be made here, in one line with what to install or
// change, or empty: bubblewrap is not installed, or user namespaces are off.
std::string whyNoSandbox();

// Call first in main(): when this process was started as a sandbox's
// spawner, it serves as one and does not return.
void serveIfSandboxSpawner(int argc, char** argv);

// "SIGSEGV", "SIGABRT", "SIGKILL", ...; "SIGRTMIN+n" for real-time signals
// where the system has them; "signal N" for a number it does not know.
std::string signalName(int signal);

// Checks a program name that the user typed, before any run: an empty string
// when it can be run, else a message for the user, e.g.
//   cannot run 'a': no such program; did you mean ./a?
//   cannot run './x.c': it is not executable (permission denied)
//   cannot run './dir': it is a folder
// A name without a slash is looked up in PATH, as run() does.
std::string whyCannotRun(const std::string& program);

// The same, with the current folder and the value of PATH given: relative
// names and PATH entries are taken inside `folder`, and an empty PATH entry
// means `folder` itself.
std::string whyCannotRun(const std::string& program, const std::string& folder, const std::string& searchPath);

}  // namespace genref::runner
