// The runner: a student's program as a child process, ended at its limits,
// reaped, never hanging the checker nor leaking into other runs, whatever
// the program does. The programs run here are the small C programs of
// fixtures/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "../process_gone.h"
#include "../temp_folder.h"
#include "runner/pids_cgroup.h"
#include "runner/runner.h"
#include "runner/spawner.h"

namespace {

namespace fs = std::filesystem;
using genref::runner::Ending;
using genref::runner::Limit;
using genref::runner::Limits;
using genref::runner::Outcome;
using genref::runner::run;
using genref::runner::signalName;
using genref::runner::whyCannotRun;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = uint64_t{1} << 20;

class SigpipeIgnored : public ::testing::Environment {
public:
    void SetUp() override { genref::runner::ignoreSigpipe(); }
};
[[maybe_unused]] ::testing::Environment* const kSigpipeIgnored =
    ::testing::AddGlobalTestEnvironment(new SigpipeIgnored);

#if RUNNER_WITH_SPAWNER
constexpr bool kWithSpawner = true;
#else
constexpr bool kWithSpawner = false;
#endif

#if RUNNER_WITH_SPAWNER
// Every run of this build goes through a spawner, started while the test
// process is small and has one thread.
class SpawnerStarted : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(genref::runner::startSpawner()); }
};
[[maybe_unused]] ::testing::Environment* const kSpawnerStarted =
    ::testing::AddGlobalTestEnvironment(new SpawnerStarted);
#endif

const char* endingName(Ending ending) {
    switch (ending) {
        case Ending::Exited: return "Exited";
        case Ending::Signaled: return "Signaled";
        case Ending::TimeLimit: return "TimeLimit";
        case Ending::OutputLimit: return "OutputLimit";
        case Ending::CouldNotStart: return "CouldNotStart";
        case Ending::ResourceLimit: return "ResourceLimit";
    }
    return "?";
}

// Bytes of every value, NUL and newline among them.
std::string mixedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 56);
    }
    return bytes;
}

// The descriptors above 2 of this process that are open without
// close-on-exec: those that any program it starts would get, unless closed.
std::set<int> openWithoutCloseOnExec() {
    std::set<int> fds;
    for (int fd = 3; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0) fds.insert(fd);
    }
    return fds;
}

// Open descriptors of this process (where the system lists them).
std::ptrdiff_t openFdCount() {
#if defined(__linux__)
    const char* listing = "/proc/self/fd";
#else
    const char* listing = "/dev/fd";
#endif
    return std::distance(fs::directory_iterator(listing), fs::directory_iterator());
}

using testutil::processGone;

// How long a test waits for a killed process to be gone: a bound for one
// that is never ended, not a measure of how fast it ends, which a busy
// machine slows down.
constexpr std::chrono::seconds kEndingBound{60};

bool goneWithin(pid_t pid, std::chrono::seconds wait) {
    const auto until = Clock::now() + wait;
    while (!processGone(pid)) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t pidPrinted(const std::string& out) { return static_cast<pid_t>(std::atol(out.c_str())); }

using testutil::TempFolder;

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kPlain =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// ---------------------------------------------------------------------------
// Programs that misbehave, one per row: run returns, with the right ending,
// no descriptor lost, no child left unreaped, and nothing of the program's
// group still running.

struct Misbehaviour {
    const char* name;
    // Arguments; "@" at the start stands for the row's temporary folder.
    std::vector<std::string> argv;
    std::size_t inputBytes;
    Limits limits;
    Ending ending;
    int statusOrSignal;  // the exit status when Exited, the signal when Signaled
    bool stoppedReading;
    std::string startError;                     // when CouldNotStart
    std::function<void(const Outcome&)> check;  // what else the row shows
    bool linuxOnly = false;
};

// No limit of time: a run never depends on how busy the machine is, and the
// test's timeout bounds a hang. Rows about a time limit set one that only a
// program that never ends reaches.
Limits untimed() {
    Limits limits;
    limits.seconds = 0;
    return limits;
}
// One limit set, the rest as untimed() has them.
template <typename T>
Limits untimedWith(T Limits::*limit, std::type_identity_t<T> value) {
    Limits limits = untimed();
    limits.*limit = value;
    return limits;
}
// A CPU-time limit and no wall-clock bound.
Limits withCpuSeconds(double seconds) {
    Limits limits = untimedWith(&Limits::seconds, seconds);
    limits.wallSeconds = 0;
    return limits;
}

void expectWallLimit(const Outcome& o) {
    EXPECT_EQ(o.limit, Limit::WallTime);
    EXPECT_EQ(o.limitWords.rfind("it was still running after 1.00 s (wall clock), having used 0.", 0), 0u)
        << o.limitWords;
}

// The processes of a group that have not ended (Linux), counted in /proc.
std::size_t liveMembersOfGroup(pid_t group) {
    std::size_t members = 0;
#if defined(__linux__)
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = testutil::procFileText((entry.path() / "stat").string());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        long pgrp = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X') {
            ++members;
        }
    }
#else
    static_cast<void>(group);
#endif
    return members;
}

// What "flood out" writes, cut at `size` bytes.
std::string floodLines(std::size_t size) {
    std::string text;
    for (unsigned long line = 0; text.size() < size; ++line) text += "line " + std::to_string(line) + "\n";
    text.resize(size);
    return text;
}

// The pids a program printed, one a line.
std::vector<pid_t> pidsPrinted(const std::string& out) {
    std::vector<pid_t> pids;
    std::size_t at = 0;
    while (at < out.size()) {
        pids.push_back(static_cast<pid_t>(std::atol(out.c_str() + at)));
        const auto end = out.find('\n', at);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return pids;
}

// The program left `count` processes running, whose pids it printed: the
// run counted them, and they are gone (where a subreaper holds them; else
// only those of its group are).
void expectEndedWithTheRun(const Outcome& o, std::size_t count) {
    const std::vector<pid_t> left = pidsPrinted(o.out);
    ASSERT_EQ(left.size(), count) << o.out;
#if defined(__linux__)
    EXPECT_EQ(o.processesLeft, count);
    EXPECT_FALSE(o.strayProcess);
#endif
    for (const pid_t pid : left) {
        ASSERT_GT(pid, 0) << o.out;
        EXPECT_TRUE(goneWithin(pid, kEndingBound)) << "the process it left, " << pid << ", runs on";
        kill(pid, SIGKILL);
    }
}

const std::vector<Misbehaviour>& misbehaviours() {
    constexpr std::size_t k20MB = 20 * 1000 * 1000;
    static const std::vector<Misbehaviour> rows = {
        {"NeverReadsItsInput",
         {RUNNER_FIXTURE_IGNORE_INPUT},
         k20MB,
         untimed(),
         Ending::Exited,
         0,
         true,
         "",
         [](const Outcome& o) { EXPECT_EQ(o.out, "ignored\n"); }},
        {"ExitsWithThreeAfterHalfItsInput",
         {RUNNER_FIXTURE_READ_THEN_EXIT, "10000000", "3"},
         k20MB,
         untimed(),
         Ending::Exited,
         3,
         true,
         "",
         nullptr},
        {"NeverEnds",
         {RUNNER_FIXTURE_SLEEPER},
         k20MB,
         untimedWith(&Limits::wallSeconds, 1),
         Ending::TimeLimit,
         0,
         true,
         "",
         expectWallLimit},
        {"ClosesItsStreamsAndGoesOn",
         {RUNNER_FIXTURE_SLEEPER, "close"},
         0,
         untimedWith(&Limits::wallSeconds, 1),
         Ending::TimeLimit,
         0,
         false,
         "",
         expectWallLimit},
        {"ComputesWithoutEnd",
         {RUNNER_FIXTURE_SPIN},
         0,
         withCpuSeconds(0.3),
         Ending::TimeLimit,
         0,
         false,
         "",
         [](const Outcome& o) {
             EXPECT_EQ(o.limit, Limit::CpuTime);
             EXPECT_EQ(o.limitWords, "it used more than 0.30 s of CPU time");
             EXPECT_GE(o.cpuSeconds, 0.3);
         }},
        // Waiting uses no CPU time: only the wall-clock bound, none here,
        // could end it.
        {"WaitsLongerThanItsCpuTimeLimit",
         {"sh", "-c", "sleep 1; echo done"},
         0,
         withCpuSeconds(0.2),
         Ending::Exited,
         0,
         false,
         "",
         [](const Outcome& o) {
             EXPECT_EQ(o.out, "done\n");
             EXPECT_EQ(o.limit, Limit::None);
             EXPECT_EQ(o.limitWords, "");
         }},
        // Its processes are counted and its run ended above the limit, for
        // root too (whom RLIMIT_NPROC does not bind); where the kernel holds
        // the limit, the loop's forks fail past it until the wall clock ends
        // it.
        {"ForksWithoutEnd",
         {RUNNER_FIXTURE_FORK_LOOP},
         0,
         [] {
             Limits limits = untimedWith(&Limits::processes, 16);
             if (genref::runner::kernelHoldsProcessLimit()) limits.wallSeconds = 1;
             return limits;
         }(),
         genref::runner::kernelHoldsProcessLimit() ? Ending::TimeLimit : Ending::ResourceLimit,
         0,
         false,
         "",
         [](const Outcome& o) {
             if (genref::runner::kernelHoldsProcessLimit()) {
                 EXPECT_EQ(o.limit, Limit::WallTime);
             } else {
                 EXPECT_EQ(o.limit, Limit::Processes);
                 EXPECT_EQ(o.limitWords, "it had more than 16 processes at once");
             }
             const pid_t group = pidPrinted(o.out);
             ASSERT_GT(group, 0) << o.out;
             // The group was sent SIGKILL as the run ended; on a busy machine
             // its many processes may take a while to be gone.
             const auto until = Clock::now() + kEndingBound;
             while (liveMembersOfGroup(group) != 0 && Clock::now() < until)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             EXPECT_EQ(liveMembersOfGroup(group), 0u) << "its group, " << group << ", runs on";
         },
         true},
        // A burst of forks past the limit, the children held: where the
        // kernel holds the limit, exactly the limit's worth of processes
        // and the program goes on; else the keeper's count finds them, for
        // they stay.
        {"ForksABurstPastTheLimit",
         {RUNNER_FIXTURE_FORK_BURST, "300"},
         0,
         untimedWith(&Limits::processes, 16),
         genref::runner::kernelHoldsProcessLimit() ? Ending::Exited : Ending::ResourceLimit,
         0,
         false,
         "",
         [](const Outcome& o) {
             if (genref::runner::kernelHoldsProcessLimit()) {
                 EXPECT_EQ(o.out, "forked 15 of 300\n");
             } else {
                 EXPECT_EQ(o.limit, Limit::Processes);
             }
         },
         true},
        {"WritesAFileWithoutEnd",
         {RUNNER_FIXTURE_BIG_FILE, "@/big"},
         0,
         untimedWith(&Limits::fileBytes, kMiB),
         Ending::ResourceLimit,
         0,
         false,
         "",
         [](const Outcome& o) {
             EXPECT_EQ(o.limit, Limit::FileSize);
             EXPECT_EQ(o.limitWords, "it tried to write a file larger than 1 MiB");
         }},
        {"WritesWithoutEnd",
         {RUNNER_FIXTURE_FLOOD, "out"},
         0,
         untimedWith(&Limits::outputCap, kMiB),
         Ending::OutputLimit,
         0,
         false,
         "",
         [](const Outcome& o) {
             EXPECT_EQ(o.limit, Limit::Output);
             EXPECT_EQ(o.limitWords, "it wrote more than 1 MiB to standard output");
             EXPECT_EQ(o.out.size(), kMiB);
             EXPECT_TRUE(o.out == floodLines(kMiB)) << "the kept output is not the first MiB written";
         }},
        {"FloodsItsStandardError",
         {RUNNER_FIXTURE_FLOOD, "err", std::to_string(4 * kMiB)},
         0,
         untimedWith(&Limits::errorCap, 64 * 1024),
         Ending::Exited,
         0,
         false,
         "",
         [](const Outcome& o) {
             EXPECT_EQ(o.out, "done\n");
             EXPECT_EQ(o.err, std::string(64 * 1024, 'e'));
             EXPECT_TRUE(o.errTruncated);
         }},
        // Whatever it leaves running is counted and ended with the run: in
        // its group or out of it (where a subreaper can keep it).
        {"LeavesAChildInItsGroup",
         {RUNNER_FIXTURE_LEAVE_CHILD, "group", "60"},
         0,
         untimed(),
         Ending::Exited,
         0,
         false,
         "",
         [](const Outcome& o) { expectEndedWithTheRun(o, 1); }},
        {"LeavesGrandchildrenThatCalledSetsid",
         {RUNNER_FIXTURE_LEAVE_CHILD, "setsid", "60", "3"},
         0,
         untimed(),
         Ending::Exited,
         0,
         false,
         "",
         [](const Outcome& o) { expectEndedWithTheRun(o, 3); },
         true},
        {"LeavesGrandchildrenThatCalledSetpgid",
         {RUNNER_FIXTURE_LEAVE_CHILD, "setpgid", "60", "3"},
         0,
         untimed(),
         Ending::Exited,
         0,
         false,
         "",
         [](const Outcome& o) { expectEndedWithTheRun(o, 3); },
         true},
        // Its keeper, its parent, is what it kills: the run ends at once,
        // the program's doing, and the spawner, if any, lives on.
        {"KillsItsParent",
         {RUNNER_FIXTURE_DIE, "parent"},
         0,
         untimed(),
         Ending::ResourceLimit,
         0,
         false,
         "",
         [](const Outcome& o) {
             EXPECT_EQ(o.limit, Limit::Parent);
             EXPECT_EQ(o.limitWords, "it killed its parent process, the checker's");
         }},
        // The signals of the CPU-time and file-size limits, sent by the
        // program itself long before it reached them.
        {"RaisesSigxcpuItself",
         {RUNNER_FIXTURE_DIE, "xcpu"},
         0,
         withCpuSeconds(30),
         Ending::Signaled,
         SIGXCPU,
         false,
         "",
         [](const Outcome& o) { EXPECT_EQ(o.limit, Limit::None); }},
        {"RaisesSigxfszItself",
         {RUNNER_FIXTURE_DIE, "xfsz"},
         0,
         untimedWith(&Limits::fileBytes, kMiB),
         Ending::Signaled,
         SIGXFSZ,
         false,
         "",
         [](const Outcome& o) { EXPECT_EQ(o.limit, Limit::None); },
         true},
        {"DiesOfSegv",
         {RUNNER_FIXTURE_DIE, "segv"},
         0,
         untimed(),
         Ending::Signaled,
         SIGSEGV,
         false,
         "",
         [](const Outcome& o) { EXPECT_EQ(signalName(o.signal), "SIGSEGV"); }},
        {"Aborts",
         {RUNNER_FIXTURE_DIE, "abort"},
         0,
         untimed(),
         Ending::Signaled,
         SIGABRT,
         false,
         "",
         [](const Outcome& o) { EXPECT_EQ(signalName(o.signal), "SIGABRT"); }},
        {"EatsMemory",
         {RUNNER_FIXTURE_MEMORY, "2048"},
         0,
         untimedWith(&Limits::memoryBytes, 256 * kMiB),
         Ending::Exited,
         1,
         false,
         "",
         [](const Outcome& o) {
             EXPECT_EQ(o.out, "") << "it allocated 2 GiB under a limit of 256 MiB";
             EXPECT_EQ(o.err.rfind("malloc failed after ", 0), 0u) << o.err;
             EXPECT_GE(o.peakMemoryBytes, 128 * kMiB);
             EXPECT_LT(o.peakMemoryBytes, 2048 * kMiB);
         },
         true},
        {"IsMissing", {"@/missing"}, 0, untimed(), Ending::CouldNotStart, 0, false, "no such file", nullptr},
        {"IsNotOnThePath",
         {"genref-runner-test-no-such-program"},
         0,
         untimed(),
         Ending::CouldNotStart,
         0,
         false,
         "no such program",
         nullptr},
        {"IsNotExecutable",
         {"@/solution.c"},
         0,
         untimed(),
         Ending::CouldNotStart,
         0,
         false,
         "it is not executable (permission denied)",
         nullptr},
        {"IsAFolder", {"@/folder"}, 0, untimed(), Ending::CouldNotStart, 0, false, "it is a folder", nullptr},
        // Passes every check before the fork; exec itself refuses it, and the
        // child's report says why.
        {"IsNoProgram",
         {"@/garbage"},
         0,
         untimed(),
         Ending::CouldNotStart,
         0,
         false,
         "it is not a program this system can run (exec format error)",
         nullptr},
    };
    return rows;
}

// gtest names the row in its messages, instead of dumping its bytes.
void PrintTo(const Misbehaviour& row, std::ostream* os) { *os << row.name; }

class Misbehaving : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(Misbehaving, RunReturnsAndCleansUp) {
    const Misbehaviour& row = GetParam();
#if !defined(__linux__)
    if (row.linuxOnly) GTEST_SKIP() << "this system does not enforce the limit";
#endif
    TempFolder temp;
    temp.file("solution.c", "int main(void) { return 0; }\n", kPlain);
    temp.file("garbage", "no program at all\n", kExecutable);
    temp.folder("folder");
    std::vector<std::string> argv = row.argv;
    for (std::string& a : argv) {
        if (a.front() == '@') a = temp.path().string() + a.substr(1);
    }
    const std::string input = mixedBytes(row.inputBytes);
    const auto fdsBefore = openFdCount();

    const Outcome o = run(argv, input, row.limits);
    EXPECT_EQ(endingName(o.ending), std::string(endingName(row.ending)));
    if (row.ending == Ending::Exited) {
        EXPECT_EQ(o.status, row.statusOrSignal);
    }
    if (row.ending == Ending::Signaled) {
        EXPECT_EQ(o.signal, row.statusOrSignal);
    }
    EXPECT_EQ(o.stoppedReading, row.stoppedReading);
    EXPECT_EQ(o.startError, row.startError);
    if (row.check) row.check(o);
    EXPECT_EQ(openFdCount(), fdsBefore) << "run lost descriptors";
    // This test starts no process of its own: none is left to reap (but
    // the spawner, which reaps the programs).
    errno = 0;
#if RUNNER_WITH_SPAWNER
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0) << "the spawner is gone";
#else
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "run left a child unreaped";
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, Misbehaving, ::testing::ValuesIn(misbehaviours()),
                         [](const ::testing::TestParamInfo<Misbehaviour>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// Programs that behave.

TEST(Runner, EchoesItsInputWholeWhileBothPipesAreFull) {
    for (const std::string& input : {std::string(), std::string("one line\n"), mixedBytes(20 * 1000 * 1000)}) {
        SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes");
        const Outcome o = run({RUNNER_FIXTURE_ECHO}, input, untimed());
        EXPECT_EQ(endingName(o.ending), std::string("Exited"));
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.out == input) << "output of " << o.out.size() << " bytes differs";
        EXPECT_EQ(o.err, "fds:\n");
        EXPECT_FALSE(o.stoppedReading);
        EXPECT_FALSE(o.strayProcess);
    }
}

// What a program took of its input, counted in its pipe: one that never
// reads took nothing, even of an input the pipe accepted whole, and one that
// reads a part took exactly that part, whatever the pipe held beyond it.
TEST(Runner, CountsTheBytesOfInputTheProgramRead) {
    constexpr std::size_t kPastThePipe = std::size_t{4} << 20;
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::size_t inputBytes;
        uint64_t read;
    };
    const Case cases[] = {
        {"never reads a small input", {"true"}, 1000, 0},
        {"never reads an input past the pipe", {"true"}, kPastThePipe, 0},
        {"reads 10 bytes of a small input", {RUNNER_FIXTURE_READ_THEN_EXIT, "10", "0"}, 1000, 10},
        {"reads 100000 bytes of an input past the pipe",
         {RUNNER_FIXTURE_READ_THEN_EXIT, "100000", "0"},
         kPastThePipe,
         100000},
        {"reads all of it", {RUNNER_FIXTURE_ECHO}, kPastThePipe, kPastThePipe},
        {"an empty input", {RUNNER_FIXTURE_ECHO}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.argv, mixedBytes(c.inputBytes), untimed());
        EXPECT_EQ(endingName(o.ending), std::string("Exited"));
        EXPECT_TRUE(o.inputReadKnown);
        EXPECT_EQ(o.inputRead, c.read);
        // Past the pipe's capacity a program that stops early leaves part of
        // the input unwritten.
        if (c.inputBytes == kPastThePipe) {
            EXPECT_EQ(o.stoppedReading, c.read < c.inputBytes);
        }
    }
}

// The cap is the number of bytes a program may write: that many end
// normally, one more ends the run with the cap kept.
TEST(Runner, OutputCapAllowsExactlyItsSize) {
    const std::string input = mixedBytes(300 * 1000);
    struct Case {
        uint64_t cap;
        Ending ending;
    };
    for (const Case& c : {Case{input.size(), Ending::Exited}, Case{input.size() - 1, Ending::OutputLimit},
                          Case{0, Ending::OutputLimit}}) {
        SCOPED_TRACE("cap " + std::to_string(c.cap));
        const Outcome o = run({RUNNER_FIXTURE_ECHO}, input, untimedWith(&Limits::outputCap, c.cap));
        EXPECT_EQ(endingName(o.ending), std::string(endingName(c.ending)));
        EXPECT_TRUE(o.out == input.substr(0, c.cap)) << "kept " << o.out.size() << " bytes";
    }
}

// The program gets its arguments as given, argv[0] too (looked up in PATH),
// and starts clean: SIGPIPE at its default although the checker ignores it,
// no signal blocked although the calling thread blocks one, a process group
// of its own, the memory limit, no core file although the checker may write
// one (where the hard limit allows, it is raised here), and no descriptor but
// 0, 1 and 2, although the checker holds one open without close-on-exec.
TEST(Runner, ProgramStartsWithItsArgumentsAndACleanState) {
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
    rlimit coreBefore{};
    getrlimit(RLIMIT_CORE, &coreBefore);
    const rlimit coreAllowed{coreBefore.rlim_max, coreBefore.rlim_max};
    setrlimit(RLIMIT_CORE, &coreAllowed);
    const Outcome o =
        run({RUNNER_FIXTURE_SELF_REPORT, "two words", ""}, "", untimedWith(&Limits::memoryBytes, 512 * kMiB));
    setrlimit(RLIMIT_CORE, &coreBefore);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(leaky);

    EXPECT_EQ(endingName(o.ending), std::string("Exited"));
    EXPECT_EQ(o.out, std::string("argv: [") + RUNNER_FIXTURE_SELF_REPORT +
                         "] [two words] []\n"
                         "sigpipe: default\n"
                         "blocked: none\n"
                         "group: own\n"
                         "as: " +
                         std::to_string(512 * kMiB) +
                         "\n"
                         "core: 0\n"
                         "fds:\n");

    const Outcome shell = run({"sh", "-c", "printf '%s' \"$0\""}, "", untimed());
    EXPECT_EQ(endingName(shell.ending), std::string("Exited"));
    EXPECT_EQ(shell.out, "sh");
}

// The idle bound ends a run that waits, whatever it waits for, and no run
// that works, however slowly: each step of the slow ones takes a hundredth
// of the bound, so that only a machine that left them without a turn for
// the whole bound could make them look idle. No row has a wall-clock bound;
// the test's timeout bounds one that is never ended. The rows run at once.
TEST(Runner, TheIdleBoundEndsRunsThatWaitAndNoOther) {
#if !defined(__linux__)
    GTEST_SKIP() << "the idle bound holds on Linux only";
#else
    constexpr const char* kWaiting = " neither used the CPU nor wrote anything for 1.0 s: it was waiting";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string input;
        double cpuSeconds;  // 0: none
        Ending ending;
        Limit limit;
        std::string wordsOrOutput;  // the limit's words when Idle, else the output
    };
    const std::vector<Case> cases = {
        {"sleeps once it has read its input past the pipe",
         {RUNNER_FIXTURE_SLEEPER, "read"},
         mixedBytes(std::size_t{4} << 20),
         0,
         Ending::TimeLimit,
         Limit::Idle,
         std::string("it had read all its input and then") + kWaiting},
        {"stops itself, its input unread",
         {RUNNER_FIXTURE_SLEEPER, "stop"},
         "1 2\n",
         0,
         Ending::TimeLimit,
         Limit::Idle,
         std::string("it left part of its input unread and") + kWaiting},
        // The shell waits for a child that waits.
        {"waits for a child that sleeps",
         {"sh", "-c", "cat > /dev/null; sleep 600"},
         "x\n",
         0,
         Ending::TimeLimit,
         Limit::Idle,
         std::string("it had read all its input and then") + kWaiting},
        {"writes slowly", {RUNNER_FIXTURE_SLOW, "write", "200", "10"}, "", 0, Ending::Exited, Limit::None, ""},
        {"reads slowly",
         {RUNNER_FIXTURE_SLOW, "read", "10"},
         std::string(200, 'r'),
         0,
         Ending::Exited,
         Limit::None,
         "read 200\n"},
        {"computes", {RUNNER_FIXTURE_SPIN}, "", 2, Ending::TimeLimit, Limit::CpuTime, ""},
        // The shell waits while its child computes, until the child's own
        // CPU-time limit (RLIMIT_CPU, 2 s) ends it with SIGXCPU.
        {"waits for a child that computes",
         {"sh", "-c", std::string(RUNNER_FIXTURE_SPIN) + "; echo $?"},
         "",
         1,
         Ending::Exited,
         Limit::None,
         std::to_string(128 + SIGXCPU) + "\n"},
    };
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\n";
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        threads.emplace_back([&, i] {
            Limits limits = withCpuSeconds(cases[i].cpuSeconds);
            limits.idleSeconds = 1;
            outcomes[i] = run(cases[i].argv, cases[i].input, limits);
        });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(endingName(o.ending), std::string(endingName(c.ending))) << o.limitWords;
        EXPECT_EQ(o.limit, c.limit) << o.limitWords;
        if (c.limit == Limit::Idle) {
            EXPECT_EQ(o.limitWords, c.wordsOrOutput);
        } else if (c.ending == Ending::Exited) {
            EXPECT_EQ(o.out, c.wordsOrOutput.empty() ? lines + "done\n" : c.wordsOrOutput);
        }
    }
    EXPECT_EQ(outcomes[0].inputRead, cases[0].input.size());
    EXPECT_EQ(outcomes[1].inputRead, 0u);
#endif
}

TEST(Runner, ReportsThePeakMemoryOfTheProgram) {
    const Outcome o = run({RUNNER_FIXTURE_MEMORY, "96"}, "", untimed());
    ASSERT_EQ(o.out, "allocated 96 MiB\n");
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
#if defined(__APPLE__)
    const uint64_t selfPeak = static_cast<uint64_t>(self.ru_maxrss);
#else
    const uint64_t selfPeak = static_cast<uint64_t>(self.ru_maxrss) * 1024;
#endif
    EXPECT_GE(o.peakMemoryBytes, 96 * kMiB);
    // The figure may include this process's resident set at the fork.
    EXPECT_LT(o.peakMemoryBytes, 96 * kMiB + selfPeak + 64 * kMiB);
    EXPECT_GT(o.cpuSeconds, 0.0) << "touching 96 MiB takes some system time";
}

#if RUNNER_WITH_SPAWNER
// A spawned program's peak memory is its own, however much the caller holds:
// a fork of this process would be charged all of it.
TEST(Runner, ASpawnedProgramsPeakMemoryIsItsOwn) {
    std::vector<char> held(256 * kMiB, 1);  // every page written
    const Outcome o = run({RUNNER_FIXTURE_ECHO}, "x", untimed());
    EXPECT_EQ(o.out, "x");
    EXPECT_LT(o.peakMemoryBytes, 64 * kMiB);
    EXPECT_EQ(held[held.size() / 2], 1);  // (kept alive to here)
}
#endif

#if RUNNER_WITH_SPAWNER
// The spawner forks the runs' keepers (spare ones, ready ahead of the runs),
// which need it no more once they have started. Should it end (a program
// may find it and kill it), the run goes on and later runs fork their
// keepers themselves; should it stop answering, run() throws RunnerFailure
// rather than blame the program, once the spare keepers it had ready are
// used. Each case runs in a process of its own (with a spawner of its own),
// which ends with 3 and the failure's words when run() threw it, and with 4
// and what the runs gave when it did not.
TEST(RunnerFailure, TheSpawnersEndIsNotTheProgramsEnding) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(pid_t spawner)> breakIt;  // before the runs
        bool programKillsIt;
        std::size_t runs;
        int status;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"a program kills it", [](pid_t) {}, true, 2, 4, "runs: Exited killed, Exited x"},
        {"it is gone before the run",
         [](pid_t spawner) {
             kill(spawner, SIGKILL);
             waitpid(spawner, nullptr, 0);
         },
         false, 2, 4, "runs: Exited x, Exited x"},
        {"it stopped",
         [](pid_t spawner) {
             genref::runner::detail::setSpawnerPatience(3);
             kill(spawner, SIGSTOP);
         },
         false, genref::runner::detail::spareKeepers() + 1, 3, "the checker's process spawner stopped answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runSome = [&c] {
            if (!genref::runner::startSpawner()) std::_Exit(1);
            const pid_t spawner = genref::runner::detail::spawnerPid();
            c.breakIt(spawner);
            std::vector<std::vector<std::string>> runs(c.runs, std::vector<std::string>{RUNNER_FIXTURE_ECHO});
            if (c.programKillsIt)
                runs[0] = {"sh", "-c", "kill -KILL \"$1\" && printf killed", "sh", std::to_string(spawner)};
            std::string said = "runs:";
            try {
                for (const auto& argv : runs) {
                    const Outcome o = run(argv, "x", untimed());
                    said += std::string(said.size() > 5 ? ", " : " ") + endingName(o.ending) + " " + o.out;
                }
            } catch (const genref::runner::RunnerFailure& e) {
                std::fprintf(stderr, "%s\n", e.what());
                kill(spawner, SIGKILL);
                std::_Exit(3);
            }
            std::fprintf(stderr, "%s\n", said.c_str());
            kill(spawner, SIGKILL);
            std::_Exit(4);
        };
        EXPECT_EXIT(runSome(), ::testing::ExitedWithCode(c.status), c.words);
    }
}
#endif

// The caller's own lack of descriptors or processes is not the program's
// fault: run() throws OutOfResources, which names the limit and what to
// change. Each case runs in a process of its own, which ends with 3 and the
// words when run() threw it. For want of processes the run forks its keeper
// itself (the spawner, if any, is ended first); root, whom the limit does
// not bind, becomes nobody.
TEST(RunnerFailure, TheCallersLackOfResourcesIsItsOwn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void()> exhaust;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"descriptors",
         [] {
             // Room for the first pipe of a run, not for the second.
             const rlimit few{64, 64};
             ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
             std::vector<int> taken;
             for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
                 taken.push_back(fd);
             }
             ASSERT_GE(taken.size(), 2u);
             close(taken.back());
             close(taken[taken.size() - 2]);
         },
         "the checker has run out of open files: it may have [0-9]+ at once \\(ulimit -n\\), .*: raise the "
         "limit \\(e.g. ulimit -n 4096\\) or run fewer programs at once"},
        {"processes",
         [] {
             if (const pid_t spawner = genref::runner::detail::spawnerPid(); spawner > 0) {
                 kill(spawner, SIGKILL);
                 waitpid(spawner, nullptr, 0);
             }
             if (geteuid() == 0) {
                 ASSERT_EQ(setgid(65534), 0);
                 ASSERT_EQ(setuid(65534), 0);
             }
             const rlimit one{1, 1};
             ASSERT_EQ(setrlimit(RLIMIT_NPROC, &one), 0);
         },
         "the checker could not start a process: the user may have 1 processes and threads at once \\(ulimit "
         "-u\\), .*: raise the limit \\(e.g. ulimit -u 4096\\) or run fewer programs at once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                c.exhaust();
                try {
                    const Outcome o = run({RUNNER_FIXTURE_ECHO}, "x", untimed());
                    std::fprintf(stderr, "run returned %s: %s\n", endingName(o.ending), o.startError.c_str());
                } catch (const genref::runner::OutOfResources& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    std::_Exit(3);
                }
                std::_Exit(4);
            },
            ::testing::ExitedWithCode(3), c.words);
    }
}

#if defined(__linux__)
// Whether a user other than root, as this test may make itself, can make a
// user namespace here.
bool userNamespacesFor(uid_t uid) {
    const pid_t probe = fork();
    if (probe == 0) {
        if (geteuid() == 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(1);
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(probe, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the kernel holds the process limit, a burst of forks gets exactly
// the limit's worth, every time, however fast it comes. As root (whom the
// limit does not bind) the case runs as nobody, from a copy of the fixture
// that nobody may run; in the spawner's build through a spawner of its own.
TEST(Runner, TheKernelHoldsTheProcessLimitExactly) {
    constexpr uid_t kNobody = 65534;
    const uid_t user = geteuid() == 0 ? kNobody : geteuid();
    if (!userNamespacesFor(user)) GTEST_SKIP() << "no user namespaces here for uid " << user;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder temp;
    fs::permissions(temp.path(), kExecutable);
    const fs::path burst = temp.path() / "fork_burst";
    fs::copy_file(RUNNER_FIXTURE_FORK_BURST, burst);
    fs::permissions(burst, kExecutable);
    EXPECT_EXIT(
        {
            if (const pid_t spawner = genref::runner::detail::spawnerPid(); spawner > 0) {
                kill(spawner, SIGKILL);
                waitpid(spawner, nullptr, 0);
            }
            if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) std::_Exit(5);
            if (!genref::runner::kernelHoldsProcessLimit()) std::_Exit(6);
            // A spawner of this user's, whose spare keepers make their user
            // namespaces before the runs come.
            if (kWithSpawner) {
                genref::runner::detail::leaveInheritedSpawner();
                if (!genref::runner::startSpawner()) std::_Exit(7);
            }
            std::string said;
            for (int i = 0; i < 5; ++i) {
                const Outcome o = run({burst.string(), "300"}, "", untimedWith(&Limits::processes, 16));
                said += std::string(endingName(o.ending)) + " " + o.out;
            }
            std::fprintf(stderr, "%s", said.c_str());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "^(Exited forked 15 of 300\n){5}$");
}
#endif

// Root is not bound by RLIMIT_NPROC: each of its runs has a pids cgroup of
// its own instead, where a pids hierarchy may be written, and a burst of
// forks gets exactly the limit's worth, every time. The run's cgroup is
// gone with it, and the folder of a checker that is gone (killed before its
// spawner could remove it) goes when the next one starts.
TEST(Runner, ForRootAPidsCgroupHoldsTheProcessLimitExactly) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: a user namespace of each run holds the limit";
    const std::string& folder = genref::runner::detail::runsCgroupFolder();
    if (folder.empty()) GTEST_SKIP() << "no cgroup v1 pids hierarchy that this process may write";
    EXPECT_TRUE(genref::runner::kernelHoldsProcessLimit());
    std::string said;
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        const Outcome o = run({RUNNER_FIXTURE_FORK_BURST, "300"}, "", untimedWith(&Limits::processes, 16));
        said += std::string(endingName(o.ending)) + " " + o.out;
        expected += "Exited forked 15 of 300\n";
    }
    EXPECT_EQ(said, expected);
    const auto runs = [&folder] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory()) ++count;
        }
        return count;
    };
    // Each keeper removes its run's cgroup once it has reported the end;
    // the spawner's spare keepers, ready for the next runs, have theirs.
#if RUNNER_WITH_SPAWNER
    const std::size_t ready = genref::runner::detail::spareKeepers();
#else
    const std::size_t ready = 0;
#endif
    for (const auto until = Clock::now() + kEndingBound; runs() != ready && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(runs(), ready) << "a run's cgroup was left in " << folder;

    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const fs::path cgroup = fs::path(folder).parent_path();
    const fs::path stale = cgroup / ("genref-runner." + std::to_string(gone));
    fs::create_directories(stale / "12345");
    genref::runner::detail::removeStaleRunsCgroupFolders(cgroup.string());
    EXPECT_FALSE(fs::exists(stale)) << "the folder of a process that is gone stays";
    EXPECT_TRUE(fs::exists(folder)) << "the folder of this process went";
    std::error_code ignored;
    fs::remove(stale / "12345", ignored);
    fs::remove(stale, ignored);
}

// A terminal that hangs up sends SIGHUP (a shutdown, SIGTERM) to the
// caller's whole process group, the spawner and the keepers among them: the
// caller ends, but no keeper ends before its run's processes have, those
// that left the program's group among them. The caller here is a process of
// its own, with a spawner of its own in the spawner's build; its program
// leaves three grandchildren out of its group (their pids in a file), then
// sleeps.
TEST(Runner, ASignalToTheCallersGroupLeavesNoProcess) {
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signalName(signal));
        TempFolder temp;
        const fs::path pids = temp.path() / "pids";
        const std::string script = std::string(RUNNER_FIXTURE_LEAVE_CHILD) + " setsid 600 3 > " + pids.string() +
                                   ".partial && mv " + pids.string() + ".partial " + pids.string() + " && exec " +
                                   RUNNER_FIXTURE_SLEEPER;
        const pid_t caller = fork();
        ASSERT_GE(caller, 0);
        if (caller == 0) {
            setpgid(0, 0);
#if RUNNER_WITH_SPAWNER
            genref::runner::detail::leaveInheritedSpawner();
            if (!genref::runner::startSpawner()) _exit(1);
#endif
            run({"sh", "-c", script}, "", untimed());
            _exit(0);
        }
        setpgid(caller, caller);
        std::vector<pid_t> left;
        for (const auto until = Clock::now() + kEndingBound; left.size() < 3 && Clock::now() < until;) {
            std::ifstream file(pids);
            left.clear();
            for (pid_t pid = 0; file >> pid;) left.push_back(pid);
            if (left.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-caller, signal);
        int status = 0;
        waitpid(caller, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the caller's status " << status;
        ASSERT_EQ(left.size(), 3u) << "the program never wrote its grandchildren's pids";
        for (const pid_t pid : left) {
            EXPECT_TRUE(goneWithin(pid, kEndingBound)) << "the grandchild " << pid << " runs on";
            kill(pid, SIGKILL);
        }
#if defined(__linux__)
        // The spawner and the keeper, of the caller's group, end too.
        const auto until = Clock::now() + kEndingBound;
        while (liveMembersOfGroup(caller) != 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(liveMembersOfGroup(caller), 0u) << "a process of the caller's group runs on";
#endif
    }
}

// Many workers at once, as the checker runs them: every run gets exactly its
// own output and its program no other run's pipe (the echo fixture names on
// its standard error the descriptors it got). Meanwhile, on Linux, a sampler
// checks that every descriptor the runs open is close-on-exec from the
// start, so that no other program this process starts can hold one.
//
// All threads are made before any run starts: making one runs the undefined
// behaviour sanitizer's type check, which probes memory through a pipe that
// is not close-on-exec, and a fork at that moment would pass it on.
TEST(Runner, ManyThreadsAtOnceKeepTheirRunsApart) {
    constexpr int kThreads = 16;
    constexpr int kRuns = 50;
    const std::set<int> leftOpenBefore = openWithoutCloseOnExec();
    const auto fdsBefore = openFdCount();
    std::latch started(kThreads + 2);
    std::atomic<bool> running{true};
    std::atomic<int> wrongOutput{0};
    std::atomic<int> wrongErrors{0};
    std::atomic<int> notExited{0};
    std::atomic<int> notCloseOnExec{-1};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            started.arrive_and_wait();
            for (int r = 0; r < kRuns; ++r) {
                std::string input;
                const std::string line = "thread " + std::to_string(t) + " run " + std::to_string(r) + "\n";
                for (int i = 0; i < (r % 8) * 1000 + 1; ++i) input += line;
                const Outcome o = run({RUNNER_FIXTURE_ECHO}, input, untimed());
                if (o.ending != Ending::Exited || o.status != 0) ++notExited;
                if (o.out != input) ++wrongOutput;
                if (o.err != "fds:\n") {
                    if (++wrongErrors == 1) ADD_FAILURE() << "the echo's standard error: " << o.err;
                }
            }
        });
    }
    threads.emplace_back([&] {
        started.arrive_and_wait();
#if defined(__linux__)
        // Elsewhere a pipe is marked close-on-exec only after its creation.
        while (running) {
            for (const int fd : openWithoutCloseOnExec()) {
                if (leftOpenBefore.count(fd) == 0) notCloseOnExec = fd;
            }
        }
#endif
    });
    started.arrive_and_wait();
    // The runs' threads; the watcher, last, ends once they have.
    for (std::size_t t = 0; t < static_cast<std::size_t>(kThreads); ++t) threads[t].join();
    running = false;
    threads.back().join();
    EXPECT_EQ(notExited.load(), 0);
    EXPECT_EQ(wrongOutput.load(), 0);
    EXPECT_EQ(wrongErrors.load(), 0);
    EXPECT_EQ(notCloseOnExec.load(), -1) << "a descriptor was open without close-on-exec";
    EXPECT_EQ(openFdCount(), fdsBefore);
}

// A checker that is killed takes the program it runs with it (Linux). With
// a spawner the programs end with the whole caller instead, which the
// checker's own tests show.
#if !RUNNER_WITH_SPAWNER
TEST(Runner, ProgramDiesWithTheThreadThatRunsIt) {
#if !defined(__linux__)
    GTEST_SKIP() << "only Linux can tie a child's life to its parent";
#else
    TempFolder temp;
    const fs::path pidFile = temp.path() / "pid";
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        run({RUNNER_FIXTURE_SLEEPER, "pidfile", pidFile.string()}, "", untimed());
        _exit(0);
    }
    pid_t program = 0;
    for (const auto until = Clock::now() + kEndingBound; program == 0 && Clock::now() < until;) {
        std::ifstream file(pidFile);
        if (!(file >> program)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(caller, SIGKILL);
    waitpid(caller, nullptr, 0);
    ASSERT_GT(program, 0) << "the program never wrote its pid";
    EXPECT_TRUE(goneWithin(program, kEndingBound)) << "the program outlived the checker";
    kill(program, SIGKILL);
#endif
}
#endif

TEST(Runner, SignalNames) {
    struct Case {
        int signal;
        const char* name;
    };
    for (const Case& c : {Case{SIGSEGV, "SIGSEGV"}, Case{SIGABRT, "SIGABRT"}, Case{SIGKILL, "SIGKILL"},
                          Case{SIGFPE, "SIGFPE"}, Case{SIGBUS, "SIGBUS"}, Case{SIGXCPU, "SIGXCPU"},
                          Case{SIGPIPE, "SIGPIPE"}, Case{0, "signal 0"}, Case{1000, "signal 1000"}}) {
        EXPECT_EQ(signalName(c.signal), c.name);
    }
#if defined(SIGRTMIN)
    EXPECT_EQ(signalName(SIGRTMIN + 1), "SIGRTMIN+1");
#endif
}

// ---------------------------------------------------------------------------
// What the user typed as the program, checked before any run.

TEST(WhyCannotRun, NamesTheProblem) {
    TempFolder temp;
    const std::string dir = temp.path().string();
    temp.file("prog", "#!/bin/sh\n", kExecutable);
    temp.file("solution.c", "int main(void) { return 0; }\n", kPlain);
    temp.folder("folder");
    temp.file("bin/tool", "#!/bin/sh\n", kExecutable);
    temp.file("bin/plain", "#!/bin/sh\n", kPlain);
    temp.folder("bin/sub");
    temp.file("more/plain", "#!/bin/sh\n", kExecutable);
    const std::string bin = dir + "/bin";
    const std::string more = dir + "/more";
    struct Case {
        std::string program;
        std::string path;  // the value of PATH
        std::string message;
    };
    const std::vector<Case> cases = {
        {"./prog", bin, ""},
        {dir + "/prog", bin, ""},
        {"bin/tool", "", ""},
        {"tool", bin, ""},
        {"tool", "/nonexistent:" + bin, ""},
        {"tool", "bin", ""},      // a relative entry is taken in the folder
        {"prog", bin + ":", ""},  // an empty entry is the folder
        {"prog", ":" + bin, ""},
        {"plain", bin + ":" + more, ""},  // one that cannot be executed is skipped
        {"prog", bin, "cannot run 'prog': no such program; did you mean ./prog?"},
        {"missing", bin, "cannot run 'missing': no such program"},
        {"solution.c", bin, "cannot run 'solution.c': no such program"},
        {"folder", bin, "cannot run 'folder': no such program"},
        {"sub", bin, "cannot run 'sub': no such program"},
        {"plain", bin, "cannot run 'plain': '" + bin + "/plain' is not executable (permission denied)"},
        {"./missing", bin, "cannot run './missing': no such file"},
        {"./solution.c", bin, "cannot run './solution.c': it is not executable (permission denied)"},
        {"./folder", bin, "cannot run './folder': it is a folder"},
        {"./folder/", bin, "cannot run './folder/': it is a folder"},
        {"./prog/x", bin, "cannot run './prog/x': no such file (a part of the path is not a folder)"},
        {"", bin, "cannot run '': the name is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("program '" + c.program + "', PATH '" + c.path + "'");
        EXPECT_EQ(whyCannotRun(c.program, dir, c.path), c.message);
    }
}

TEST(WhyCannotRun, UsesTheProcessPath) {
    EXPECT_EQ(whyCannotRun("sh"), "");
    EXPECT_EQ(whyCannotRun("genref-runner-test-no-such-program"),
              "cannot run 'genref-runner-test-no-such-program': no such program");
}

}  // namespace
