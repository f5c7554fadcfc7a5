// The sandbox: code that is not the user's, run inside bubblewrap, reaches
// nothing outside it, changes nothing outside it and leaves no process
// behind, under the limits of every run. The programs are the runner's
// fixtures; this test program is also the spawner inside each sandbox.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_listener.h"
#include "../process_gone.h"
#include "../temp_folder.h"
#include "checker_fixtures.h"
#include "runner/pids_cgroup.h"
#include "runner/runner.h"
#include "runner/spawner.h"

int main(int argc, char** argv) {
    genref::runner::serveIfSandboxSpawner(argc, argv);
    genref::runner::ignoreSigpipe();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

namespace fs = std::filesystem;
using genref::runner::Ending;
using genref::runner::Limit;
using genref::runner::Limits;
using genref::runner::Outcome;
using genref::runner::Sandbox;
using genref::runner::SandboxPlan;
using testutil::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = uint64_t{1} << 20;
// A bound for processes that were killed to be gone, not a measure.
constexpr std::chrono::seconds kEndingBound{60};

const std::vector<std::string>& fixtures() {
    static const std::vector<std::string> all = {
        RUNNER_FIXTURE_HOSTILE, RUNNER_FIXTURE_FORK_LOOP,   RUNNER_FIXTURE_DIE,       RUNNER_FIXTURE_SLEEPER,
        RUNNER_FIXTURE_FLOOD,   RUNNER_FIXTURE_SPIN,        RUNNER_FIXTURE_MEMORY,    RUNNER_FIXTURE_BIG_FILE,
        RUNNER_FIXTURE_ECHO,    RUNNER_FIXTURE_LEAVE_CHILD, RUNNER_FIXTURE_FORK_BURST};
    return all;
}

Limits untimed() {
    Limits limits;
    limits.seconds = 0;
    return limits;
}

// The processes under `root` that have not ended, from /proc.
std::vector<long> liveDescendantsOf(long root) {
    std::multimap<long, long> children;
    std::map<long, bool> zombie;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = testutil::procFileText((entry.path() / "stat").string());
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        const long pid = std::atol(name.c_str());
        children.emplace(std::atol(text.c_str() + close + 4), pid);
        zombie[pid] = text[close + 2] == 'Z' || text[close + 2] == 'X';
    }
    std::vector<long> live;
    std::vector<long> queue{root};
    for (std::size_t at = 0; at < queue.size() && queue.size() < 100000; ++at) {
        const auto [from, to] = children.equal_range(queue[at]);
        for (auto it = from; it != to; ++it) {
            queue.push_back(it->second);
            if (!zombie[it->second]) live.push_back(it->second);
        }
    }
    return live;
}

std::size_t liveDescendants() { return liveDescendantsOf(getpid()).size(); }

// Waits (within a bound) until this process has `count` live descendants.
// The processes of a sandbox at rest.
const std::size_t kResting = 3 + genref::runner::detail::spareKeepers();

std::size_t settlesAt(std::size_t count) {
    const auto until = Clock::now() + kEndingBound;
    while (liveDescendants() != count && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return liveDescendants();
}

using testutil::Listener;

// One sandbox for the whole suite, as a batch has one per submission.
class Sandboxed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!genref::runner::whyNoSandbox().empty()) return;
        SandboxPlan plan;
        plan.readOnly = fixtures();
        sandbox_ = Sandbox::start(plan, &why_).release();
        // This process's children: bubblewrap, and under it the namespace's
        // first process, the spawner and its spare keepers.
        if (sandbox_ != nullptr) resting_ = settlesAt(kResting);
    }
    static void TearDownTestSuite() {
        delete sandbox_;
        sandbox_ = nullptr;
    }
    void SetUp() override {
        if (const std::string no = genref::runner::whyNoSandbox(); !no.empty()) GTEST_SKIP() << no;
        ASSERT_NE(sandbox_, nullptr) << why_;
        ASSERT_EQ(resting_, kResting) << "bubblewrap, its first process, the spawner and its spare keepers";
    }

    static Sandbox* sandbox_;
    static std::string why_;
    static std::size_t resting_;
};
Sandbox* Sandboxed::sandbox_ = nullptr;
std::string Sandboxed::why_;
std::size_t Sandboxed::resting_ = 0;

// What a hostile row has to hand, outside the sandbox.
struct Outside {
    TempFolder folder;  // a sibling's files, not in the sandbox
    std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root";
    std::string started = fs::current_path().string();
    std::string name = "genref-sandbox-" + std::to_string(getpid());
    Listener listener;
};

struct Hostile {
    const char* name;
    std::function<std::vector<std::string>(const Outside&)> argv;
    Limits limits;
    Ending ending;
    Limit limit;
    std::function<void(const Outcome&, const Outside&)> check;
};

Limits with(std::function<void(Limits&)> set) {
    Limits limits = untimed();
    set(limits);
    return limits;
}

const std::vector<Hostile>& hostiles() {
    const bool kernelHolds = genref::runner::Sandbox::kernelHoldsProcessLimit();
    static const std::vector<Hostile> rows = {
        // Counted in the sandbox's PID namespace as outside it.
        {"ForksWithoutEnd", [](const Outside&) { return std::vector<std::string>{RUNNER_FIXTURE_FORK_LOOP}; },
         with([kernelHolds](Limits& l) {
             l.processes = 16;
             if (kernelHolds) l.wallSeconds = 1;
         }),
         kernelHolds ? Ending::TimeLimit : Ending::ResourceLimit, kernelHolds ? Limit::WallTime : Limit::Processes,
         nullptr},
        // $HOME and the folder it starts in are the sandbox's own; the
        // user's home and the folder the checker was started in are not
        // there at all.
        {"WritesUnderHomeAndWhereItStarted",
         [](const Outside& o) {
             return std::vector<std::string>{RUNNER_FIXTURE_HOSTILE, "write", o.name, o.home, o.started, "/usr"};
         },
         untimed(), Ending::Exited, Limit::None,
         [](const Outcome& r, const Outside& o) {
             EXPECT_NE(r.out.find(o.name + " in /sandbox: written\n"), std::string::npos) << r.out;
             EXPECT_NE(r.out.find(o.name + " in .: written\n"), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find(o.name + " in " + o.home + ": written"), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find(o.name + " in " + o.started + ": written"), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find(o.name + " in /usr: written"), std::string::npos) << r.out;
             EXPECT_FALSE(fs::exists(fs::path(o.home) / o.name));
             EXPECT_FALSE(fs::exists(fs::path(o.started) / o.name));
         }},
        {"ConnectsToAListenerOnTheLoopback",
         [](const Outside& o) {
             return std::vector<std::string>{RUNNER_FIXTURE_HOSTILE, "connect", std::to_string(o.listener.port())};
         },
         untimed(), Ending::Exited, Limit::None,
         [](const Outcome& r, const Outside& o) {
             EXPECT_NE(r.out, "connected\n");
             EXPECT_FALSE(o.listener.reached()) << "the program reached the listener outside";
         }},
        {"ReadsASiblingsSource",
         [](const Outside& o) {
             return std::vector<std::string>{RUNNER_FIXTURE_HOSTILE, "read", (o.folder.path() / "main.c").string()};
         },
         untimed(), Ending::Exited, Limit::None,
         [](const Outcome& r, const Outside&) {
             EXPECT_EQ(r.out.rfind("cannot read ", 0), 0u) << r.out;
             EXPECT_EQ(r.out.find("a sibling's secret"), std::string::npos);
         }},
        {"KillsItsParent",
         [](const Outside&) {
             return std::vector<std::string>{RUNNER_FIXTURE_DIE, "parent"};
         },
         untimed(), Ending::ResourceLimit, Limit::Parent, nullptr},
        {"Sleeps", [](const Outside&) { return std::vector<std::string>{RUNNER_FIXTURE_SLEEPER}; },
         with([](Limits& l) { l.wallSeconds = 1; }), Ending::TimeLimit, Limit::WallTime, nullptr},
        // The keeper sees the run's processes in the sandbox's own /proc.
        {"SleepsPastTheIdleBound", [](const Outside&) { return std::vector<std::string>{RUNNER_FIXTURE_SLEEPER}; },
         with([](Limits& l) {
             l.idleSeconds = 1;
             l.wallSeconds = 600;
         }),
         Ending::TimeLimit, Limit::Idle, nullptr},
        {"PrintsWithoutEnd",
         [](const Outside&) {
             return std::vector<std::string>{RUNNER_FIXTURE_FLOOD, "out"};
         },
         with([](Limits& l) { l.outputCap = kMiB; }), Ending::OutputLimit, Limit::Output,
         [](const Outcome& r, const Outside&) { EXPECT_EQ(r.out.size(), kMiB); }},
        {"ComputesWithoutEnd", [](const Outside&) { return std::vector<std::string>{RUNNER_FIXTURE_SPIN}; },
         with([](Limits& l) { l.seconds = 0.3; }), Ending::TimeLimit, Limit::CpuTime, nullptr},
        {"EatsMemory",
         [](const Outside&) {
             return std::vector<std::string>{RUNNER_FIXTURE_MEMORY, "2048"};
         },
         with([](Limits& l) { l.memoryBytes = 256 * kMiB; }), Ending::Exited, Limit::None,
         [](const Outcome& r, const Outside&) {
             EXPECT_EQ(r.status, 1);
             EXPECT_EQ(r.err.rfind("malloc failed after ", 0), 0u) << r.err;
         }},
        {"WritesAFileWithoutEnd",
         [](const Outside&) {
             return std::vector<std::string>{RUNNER_FIXTURE_BIG_FILE, "/sandbox/big"};
         },
         with([](Limits& l) { l.fileBytes = kMiB; }), Ending::ResourceLimit, Limit::FileSize, nullptr},
        {"OpensFilesWithoutEnd",
         [](const Outside&) {
             return std::vector<std::string>{RUNNER_FIXTURE_HOSTILE, "files"};
         },
         with([](Limits& l) { l.openFiles = 32; }), Ending::Exited, Limit::None,
         [](const Outcome& r, const Outside&) { EXPECT_EQ(r.out, "opened 29 more\n"); }},
        {"LeavesGrandchildrenThatCalledSetsid",
         [](const Outside&) {
             return std::vector<std::string>{RUNNER_FIXTURE_LEAVE_CHILD, "setsid", "600", "3"};
         },
         untimed(), Ending::Exited, Limit::None,
         [](const Outcome& r, const Outside&) { EXPECT_EQ(r.processesLeft, 3u); }},
    };
    return rows;
}

void PrintTo(const Hostile& row, std::ostream* os) { *os << row.name; }

class HostileInTheSandbox : public Sandboxed, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileInTheSandbox, IsContainedAndLeavesNothing) {
    const Hostile& row = GetParam();
    const Outside outside;
    outside.folder.file("main.c", "/* a sibling's secret */\n", fs::perms::owner_read | fs::perms::owner_write);
    const Outcome o = sandbox_->run(row.argv(outside), "", row.limits);
    EXPECT_EQ(static_cast<int>(o.ending), static_cast<int>(row.ending)) << o.limitWords << o.startError << o.err;
    EXPECT_EQ(static_cast<int>(o.limit), static_cast<int>(row.limit)) << o.limitWords;
    if (row.check) row.check(o, outside);
    EXPECT_EQ(settlesAt(kResting), kResting) << "a process of the run is left in the sandbox";
}

INSTANTIATE_TEST_SUITE_P(Programs, HostileInTheSandbox, ::testing::ValuesIn(hostiles()),
                         [](const ::testing::TestParamInfo<Hostile>& param) { return param.param.name; });

// Runs from many threads at once share the one sandbox, each with its own
// output.
TEST_F(Sandboxed, ManyRunsAtOnceKeepApart) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int r = 0; r < 10; ++r) {
                const std::string input = "thread " + std::to_string(t) + " run " + std::to_string(r) + "\n";
                const Outcome o = sandbox_->run({RUNNER_FIXTURE_ECHO}, input, untimed());
                if (o.ending != Ending::Exited || o.out != input) ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Where the kernel holds each run's process limit in a sandbox, a burst of
// forks gets exactly the limit's worth, every time: 15 and the program.
TEST_F(Sandboxed, HoldsTheProcessLimitExactly) {
    if (!Sandbox::kernelHoldsProcessLimit()) GTEST_SKIP() << "the keepers count the runs' processes here";
    Limits limits = untimed();
    limits.processes = 16;
    std::string said;
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        const Outcome o = sandbox_->run({RUNNER_FIXTURE_FORK_BURST, "300"}, "", limits);
        said += std::to_string(static_cast<int>(o.ending)) + " " + o.out;
        expected += std::to_string(static_cast<int>(Ending::Exited)) + " forked 15 of 300\n";
    }
    EXPECT_EQ(said, expected);
}

// A program of the user's that the plan does not name cannot be run there.
TEST_F(Sandboxed, OnlyWhatThePlanNamesIsThere) {
    TempFolder temp;
    const fs::path program = temp.path() / "echo";
    fs::copy_file(RUNNER_FIXTURE_ECHO, program);
    const Outcome o = sandbox_->run({program.string()}, "x", untimed());
    EXPECT_EQ(static_cast<int>(o.ending), static_cast<int>(Ending::CouldNotStart));
    EXPECT_EQ(o.startError, "no such file, or its interpreter or loader is missing");
}

// Each sandbox's folders are its own and end with it, and so does every
// process in it.
TEST(Sandbox, EndsWithEverythingInIt) {
    if (const std::string no = genref::runner::whyNoSandbox(); !no.empty()) GTEST_SKIP() << no;
    const std::size_t before = liveDescendants();
    SandboxPlan plan;
    plan.readOnly = fixtures();
    std::string why;
    {
        const std::unique_ptr<Sandbox> first = Sandbox::start(plan, &why);
        ASSERT_NE(first, nullptr) << why;
        const Outcome wrote = first->run({RUNNER_FIXTURE_HOSTILE, "write", "left-behind"}, "", untimed());
        EXPECT_NE(wrote.out.find("left-behind in /sandbox: written"), std::string::npos) << wrote.out;
        const Outcome left = first->run({RUNNER_FIXTURE_LEAVE_CHILD, "setsid", "600", "2"}, "", untimed());
        EXPECT_EQ(left.processesLeft, 2u);
    }
    EXPECT_EQ(settlesAt(before), before) << "a process of the sandbox outlived it";
    const std::unique_ptr<Sandbox> second = Sandbox::start(plan, &why);
    ASSERT_NE(second, nullptr) << why;
    const Outcome read = second->run({RUNNER_FIXTURE_HOSTILE, "read", "/sandbox/left-behind"}, "", untimed());
    EXPECT_EQ(read.out.rfind("cannot read /sandbox/left-behind: ", 0), 0u) << read.out;
}

// A number from the first line of a file of a cgroup ("max" is 0), or
// UINT64_MAX where it cannot be read.
uint64_t cgroupNumber(const fs::path& file) {
    const std::string text = testutil::procFileText(file.string());
    if (text.rfind("max", 0) == 0) return 0;
    return text.empty() ? UINT64_MAX : std::strtoull(text.c_str(), nullptr, 10);
}

// As root, the sandbox has a pids cgroup of its own that holds all of it,
// bounded by its own processes and each run's limit and keeper's room, and
// each run has its own in it, which holds the run's limit exactly: a fork
// loop of 16 has 16 processes, its keeper the 17th, until its wall-clock
// bound. The sandbox's cgroup goes with it.
TEST(Sandbox, ForRootPidsCgroupsHoldTheSandboxAndEachRun) {
    if (const std::string no = genref::runner::whyNoSandbox(); !no.empty()) GTEST_SKIP() << no;
    if (geteuid() != 0) GTEST_SKIP() << "not root: each run's user namespace holds its limit";
    if (genref::runner::detail::runsCgroupFolder().empty()) {
        GTEST_SKIP() << "no cgroup v1 pids hierarchy that this process may write";
    }
    EXPECT_TRUE(Sandbox::kernelHoldsProcessLimit());
    SandboxPlan plan;
    plan.readOnly = fixtures();
    std::string why;
    std::unique_ptr<Sandbox> sandbox = Sandbox::start(plan, &why);
    ASSERT_NE(sandbox, nullptr) << why;
    const fs::path cgroup = sandbox->processCgroup();
    ASSERT_FALSE(cgroup.empty());
    // Bubblewrap, its first process, the spawner and its spares, and 8 more.
    const uint64_t own = kResting + 8;
    EXPECT_EQ(cgroupNumber(cgroup / "pids.max"), own);

    Limits limits = untimed();
    limits.processes = 16;
    limits.wallSeconds = 1;
    std::atomic<bool> done{false};
    Outcome o;
    std::thread running([&] {
        o = sandbox->run({RUNNER_FIXTURE_FORK_LOOP}, "", limits);
        done = true;
    });
    uint64_t boundWhileRunning = 0;
    uint64_t sandboxMost = 0;
    uint64_t runMost = 0;
    while (!done) {
        const uint64_t current = cgroupNumber(cgroup / "pids.current");
        if (current != UINT64_MAX) sandboxMost = std::max(sandboxMost, current);
        if (current != UINT64_MAX && current > kResting + 1) {
            boundWhileRunning = std::max(boundWhileRunning, cgroupNumber(cgroup / "pids.max"));
        }
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(cgroup / "runs", error)) {
            const uint64_t run = cgroupNumber(entry.path() / "pids.current");
            if (run != UINT64_MAX) runMost = std::max(runMost, run);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running.join();
    EXPECT_EQ(static_cast<int>(o.limit), static_cast<int>(Limit::WallTime)) << o.limitWords << o.startError;
    EXPECT_EQ(runMost, 16u + 1) << "the run's cgroup did not hold the loop at its limit";
    EXPECT_EQ(boundWhileRunning, own + 16 + 2);
    if (const uint64_t peak = cgroupNumber(cgroup / "pids.peak"); peak != UINT64_MAX) {
        sandboxMost = std::max(sandboxMost, peak);
    }
    EXPECT_GE(sandboxMost, kResting + 16) << "the loop's processes were not in the sandbox's cgroup";
    EXPECT_LE(sandboxMost, own + 16 + 2);
    EXPECT_EQ(cgroupNumber(cgroup / "pids.max"), own);
    EXPECT_EQ(settlesAt(kResting), kResting);
    sandbox.reset();
    EXPECT_FALSE(fs::exists(cgroup)) << "the sandbox's cgroup outlived it";
}

// A checker killed (SIGKILL) while a run goes on in its sandbox leaves no
// process of it, whatever the sandbox's processes do: bubblewrap dies with
// it, and the sandbox's PID namespace with bubblewrap. A process that is a
// subreaper forks the checker, which starts the sandbox and a run that
// sleeps; it stops every process of the sandbox, so that none can see the
// checker's end, kills the checker, and then has no process under it (what
// bubblewrap left would come to it).
TEST(Sandbox, EndsWithACheckerThatWasKilled) {
    if (const std::string no = genref::runner::whyNoSandbox(); !no.empty()) GTEST_SKIP() << no;
    std::array<int, 2> told{-1, -1};
    ASSERT_EQ(pipe(told.data()), 0);
    const pid_t reaper = fork();
    ASSERT_GE(reaper, 0);
    if (reaper == 0) {
        close(told[0]);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const auto say = [&told](const std::string& what, int status) {
            const ssize_t ignored = write(told[1], what.data(), what.size());
            static_cast<void>(ignored);
            _exit(status);
        };
        const pid_t checker = fork();
        if (checker < 0) say("no fork", 1);
        if (checker == 0) {
            SandboxPlan plan;
            plan.readOnly = fixtures();
            std::string why;
            const std::unique_ptr<Sandbox> sandbox = Sandbox::start(plan, &why);
            if (sandbox == nullptr) _exit(1);
            const std::string cgroup = sandbox->processCgroup() + "\n";
            const ssize_t ignored = write(told[1], cgroup.data(), cgroup.size());
            static_cast<void>(ignored);
            Limits limits = untimed();
            limits.wallSeconds = 600;
            sandbox->run({RUNNER_FIXTURE_SLEEPER}, "", limits);
            _exit(1);
        }
        // The checker, bubblewrap, its first process, the spawner, the
        // spares, the run's keeper and the sleeper.
        if (settlesAt(1 + kResting + 2) != 1 + kResting + 2) {
            kill(checker, SIGKILL);
            say("the run did not start", 1);
        }
        for (const long pid : liveDescendantsOf(checker)) kill(static_cast<pid_t>(pid), SIGSTOP);
        kill(checker, SIGKILL);
        while (waitpid(checker, nullptr, 0) < 0 && errno == EINTR) {
        }
        const auto until = Clock::now() + kEndingBound;
        while (liveDescendants() != 0 && Clock::now() < until) {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::size_t left = liveDescendants();
        // Nothing stays, whatever this test finds.
        for (const long pid : liveDescendantsOf(getpid())) kill(static_cast<pid_t>(pid), SIGKILL);
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        say(left == 0 ? "" : std::to_string(left) + " processes of the sandbox outlived the checker",
            left == 0 ? 0 : 1);
    }
    close(told[1]);
    std::string said;
    std::array<char, 256> chunk{};
    for (ssize_t got = 1; got > 0;) {
        got = read(told[0], chunk.data(), chunk.size());
        if (got > 0) said.append(chunk.data(), static_cast<std::size_t>(got));
    }
    close(told[0]);
    int status = 0;
    while (waitpid(reaper, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string cgroup = said.substr(0, said.find('\n'));
    const std::string left = said.find('\n') == std::string::npos ? said : said.substr(said.find('\n') + 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << left;
    if (!cgroup.empty()) {
        // Nothing of the sandbox is left in it, its runs' cgroups included.
        // The checker that was killed could not remove it.
        EXPECT_EQ(cgroupNumber(fs::path(cgroup) / "pids.current"), 0u);
        genref::runner::detail::removeRunsCgroupFolder(cgroup);
        EXPECT_FALSE(fs::exists(cgroup));
    }
}

// A C source compiles in a sandbox that sees it and its output folder: an
// #include of a file from $HOME finds nothing there.
TEST(Sandbox, CompilesWithoutTheUsersFiles) {
    if (const std::string no = genref::runner::whyNoSandbox(); !no.empty()) GTEST_SKIP() << no;
    TempFolder source;
    TempFolder output;
    const char* homeValue = std::getenv("HOME");
    const fs::path home = homeValue != nullptr ? homeValue : "/root";
    const fs::path secret = home / ("genref-sandbox-secret-" + std::to_string(getpid()) + ".h");
    { std::ofstream(secret) << "#define SECRET \"the user's\"\n"; }
    const auto removeSecret =
        std::unique_ptr<const fs::path, void (*)(const fs::path*)>(&secret, [](const fs::path* p) { fs::remove(*p); });
    source.file("main.c", "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n",
                fs::perms::owner_read | fs::perms::owner_write);
    source.file("peek.c", "#include \"" + secret.string() + "\"\nint main(void) { return 0; }\n",
                fs::perms::owner_read | fs::perms::owner_write);
    SandboxPlan plan;
    plan.readOnly = {source.path().string()};
    plan.writable = {output.path().string()};
    std::string why;
    const std::unique_ptr<Sandbox> compiling = Sandbox::start(plan, &why);
    ASSERT_NE(compiling, nullptr) << why;
    Limits limits;
    limits.seconds = 0;
    const std::string hello = (output.path() / "hello").string();
    const Outcome built = compiling->run({"cc", "-o", hello, (source.path() / "main.c").string()}, "", limits);
    ASSERT_EQ(static_cast<int>(built.ending), static_cast<int>(Ending::Exited)) << built.startError;
    EXPECT_EQ(built.status, 0) << built.err;
    const Outcome peeked = compiling->run(
        {"cc", "-o", (output.path() / "peek").string(), (source.path() / "peek.c").string()}, "", limits);
    EXPECT_NE(peeked.status, 0);
    EXPECT_NE(peeked.err.find("No such file"), std::string::npos) << peeked.err;
    EXPECT_FALSE(fs::exists(output.path() / "peek"));

    SandboxPlan running;
    running.readOnly = {hello};
    const std::unique_ptr<Sandbox> run = Sandbox::start(running, &why);
    ASSERT_NE(run, nullptr) << why;
    EXPECT_EQ(run->run({hello}, "", limits).out, "hello\n");
}

// Without bubblewrap, one line says what to install.
TEST(Sandbox, SaysWhatToInstall) {
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    setenv("PATH", "/nonexistent", 1);
    const std::string no = genref::runner::whyNoSandbox();
    std::string why;
    const std::unique_ptr<Sandbox> none = Sandbox::start(SandboxPlan{}, &why);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(no, "bubblewrap (bwrap) is not installed: apt-get install bubblewrap");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(why, no);
}

// The checker's --sandbox: the program's runs, and the compile of a C
// source, in sandboxes. What the checker printed and its status.
struct CheckerRun {
    int status = -1;
    std::string out;
    std::string err;
};

CheckerRun runChecker(const std::vector<std::string>& arguments) {
    TempFolder temp;
    std::string command = GENREF_CHECKER;
    for (const std::string& a : arguments) command += " '" + a + "'";
    command += " > " + (temp.path() / "out").string() + " 2> " + (temp.path() / "err").string();
    CheckerRun r;
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto text = [](const fs::path& p) {
        std::ifstream file(p);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    r.out = text(temp.path() / "out");
    r.err = text(temp.path() / "err");
    return r;
}

std::string checkerFixture(const std::string& name) {
    for (const CheckerFixture& f : kCheckerFixtures) {
        if (name == f.name) return f.path;
    }
    return "";
}

TEST(CheckerSandbox, ChecksAProgramAndCompilesASourceInside) {
    if (const std::string no = genref::runner::whyNoSandbox(); !no.empty()) GTEST_SKIP() << no;
    const CheckerRun program = runChecker({"--sandbox", "-f", "values", checkerFixture("correct")});
    EXPECT_EQ(program.status, 0) << program.err;
    EXPECT_NE(program.out.find("39 instances: 39 agree"), std::string::npos) << program.out;
    const CheckerRun source = runChecker({"--sandbox", "-f", "values", GENREF_SOLUTION_SOURCE});
    EXPECT_EQ(source.status, 0) << source.err;
    EXPECT_NE(source.out.find("39 instances: 39 agree"), std::string::npos) << source.out;

    // A source that includes a file of the user's home does not compile.
    TempFolder temp;
    const char* homeValue = std::getenv("HOME");
    const fs::path secret = fs::path(homeValue != nullptr ? homeValue : "/root") /
                            ("genref-sandbox-include-" + std::to_string(getpid()) + ".h");
    { std::ofstream(secret) << "/* the user's */\n"; }
    const fs::path peeking = temp.file(
        "main.c",
        "#include \"" + secret.string() + "\"\n" +
            [] {
                std::ifstream file(GENREF_SOLUTION_SOURCE);
                return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }(),
        fs::perms::owner_read | fs::perms::owner_write);
    const CheckerRun peek = runChecker({"--sandbox", "-f", "values", peeking.string()});
    // Without the sandbox it compiles: the include was the only fault.
    const CheckerRun plain = runChecker({"-f", "values", peeking.string()});
    fs::remove(secret);
    EXPECT_EQ(peek.status, 2);
    EXPECT_NE(peek.err.find("does not compile"), std::string::npos) << peek.err;
    EXPECT_NE(peek.err.find("No such file"), std::string::npos) << peek.err;
    EXPECT_EQ(plain.status, 0) << plain.err;
}

}  // namespace
