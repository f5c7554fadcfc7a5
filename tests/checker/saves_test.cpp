// The checker's saves and inputs seen from outside: a run that checked
// nothing is no pass, a save that did not finish is no case for -i, two runs
// never share a folder, a saved case run again is saved anew where it is
// not the same, and the names of files reach the terminal escaped.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "checker_fixtures.h"
#include "run_program.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
constexpr auto kReadable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;

std::string correctFixture() {
    for (const CheckerFixture& f : kCheckerFixtures) {
        if (std::string(f.name) == "correct") return f.path;
    }
    ADD_FAILURE() << "no fixture correct";
    return "";
}

testutil::RunResult check(std::vector<std::string> args, const testutil::RunLimits& limits = {}) {
    args.insert(args.begin(), "qelmora5-hw05-check");
    return testutil::runProgram(GENREF_CHECKER, args, "", testutil::StdoutMode::Pipe, limits);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The report with its lines of words joined again where fitLines broke
// them (at a blank, the rest indented), so that what a test looks for
// does not depend on the length of a temporary folder's name.
std::string unfolded(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 5, "\n    ") != 0) {
            out += text[at];
            continue;
        }
        out += ' ';
        while (at + 1 < text.size() && text[at + 1] == ' ') ++at;
    }
    return out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// In the child: the user nobody, whom permission bits bind (root reads any
// file); false where that cannot be, or where nobody cannot reach the
// checker or `folder`.
bool becomeNobody(const std::string& folder) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
    return access(GENREF_CHECKER, X_OK) == 0 && access(folder.c_str(), R_OK | X_OK) == 0;
}

// A program that ends with status 3 whatever its input, or another status.
fs::path exitsWith(const testutil::TempFolder& scratch, int status) {
    return scratch.file("exits" + std::to_string(status),
                        "#!/bin/sh\ncat >/dev/null\nexit " + std::to_string(status) + "\n", kExecutable);
}

// What makes a run check nothing, each reason said: it ends 2, not 0.
TEST(Saves, ARunThatCheckedNothingIsNoPass) {
    testutil::TempFolder scratch;
    fs::permissions(scratch.path(), kExecutable);
    const std::string reference =
        scratch.file("reference", "#!/bin/sh\ncat >/dev/null; kill -SEGV $$\n", kExecutable).string();
    // A product whose result takes more than the 256 MiB the reference
    // writes in-process: a 12000 x 1 times a 1 x 12000 of zeros.
    std::string huge = "12000 1\n";
    for (int i = 0; i < 12000; ++i) huge += "0\n";
    huge += "*\n1 12000\n";
    for (int i = 0; i < 12000; ++i) huge += "0 ";
    const std::string hugeInput = scratch.file("huge.txt", huge + "\n", kReadable).string();
    const std::string unreadable = scratch.file("unreadable.txt", "1 1\n5\n", fs::perms::none).string();
    const std::string json = (scratch.path() / "run.json").string();
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string said;
        bool asAUser = false;  // permission bits must bind
    };
    const Row rows[] = {
        {"a reference that kills itself",
         {"-r", reference, "-f", "mandatory", "-n", "3", "--json", json},
         "skipped 3 instances: the reference program (-r) was killed by SIGSEGV (the first: mandatory #1"},
        {"an output over 256 MiB", {"-i", hugeInput}, "skipped 1 instance: the reference would need an output larger"},
        {"an unreadable file",
         {"-i", unreadable},
         "skipped 1 instance: the file cannot be read: permission denied (" + unreadable + ")",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::RunLimits limits;
        if (row.asAUser) limits.beforeExec = [&scratch] { return becomeNobody(scratch.path().string()); };
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-T", "0", correctFixture()});
        const testutil::RunResult r = check(args, limits);
        if (r.status == testutil::kNotSetUp) {
            std::printf("[  SKIP    ] %s: the user nobody cannot reach the checker or %s\n", row.name,
                        scratch.path().c_str());
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(has(unfolded(r.out), row.said)) << r.out;
        EXPECT_TRUE(has(r.out, "  nothing was checked: ")) << r.out;
    }
    EXPECT_TRUE(has(readFile(json), "\"verdict\": \"nothing checked\"")) << readFile(json);
}

// A save that did not finish, on a full file system or cut short by a
// kill, says so if it can, and -i takes nothing from it: no empty or cut
// input for a faulty program to agree on.
TEST(Saves, ASaveThatDidNotFinishIsNoCase) {
    testutil::TempFolder scratch;
    const std::string program = exitsWith(scratch, 3).string();
    // An input of 40 KiB, not shrunk (-T 0): more than the file system and
    // the limit below take.
    std::string text = "1 10000\n";
    for (int i = 0; i < 10000; ++i) text += "123 ";
    const std::string input = scratch.file("in.txt", text + "\n", kReadable).string();
    const fs::path full = scratch.folder("full");
    struct Row {
        const char* name;
        const char* said;  // of the save
        int status;        // of the run that saved
        std::function<bool()> setUp;
        const char* notSetUp;
    };
    const Row rows[] = {
        {"a full file system (a tmpfs of 16 KiB)", "but not instance.txt (no space left on device)", 1,
         [&full] {
             return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") == 0;
         },
         "no mount namespace or tmpfs to be had here"},
        {"killed by SIGXFSZ at a file size limit of 4 KiB", "", 128 + SIGXFSZ,
         [] {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 4096;
             std::signal(SIGXFSZ, SIG_DFL);
             return setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         "no file size limit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path saved = full / "case";
        // The save and the -i after it, in one shell: a tmpfs ends with
        // the namespace it was made in.
        std::string script = "'" GENREF_CHECKER "' -T 0 -i '";
        script += input + "' -d '";
        script += saved.string() + "' '";
        script += program + "'; echo \"saved: $?\"; (ulimit -f unlimited 2>/dev/null; '" GENREF_CHECKER "' -T 0 -i '";
        script += saved.string() + "' '";
        script += program + "' 2>&1); echo \"again: $?\"";
        testutil::RunLimits limits;
        limits.beforeExec = row.setUp;
        const testutil::RunResult r =
            testutil::runProgram("/bin/sh", {"sh", "-c", script}, "", testutil::StdoutMode::Pipe, limits);
        if (r.status == testutil::kNotSetUp) {
            std::printf("[  SKIP    ] %s: %s\n", row.name, row.notSetUp);
            continue;
        }
        const std::string out = unfolded(r.out);
        EXPECT_TRUE(has(out, row.said)) << r.out << r.err;
        EXPECT_TRUE(has(out, "saved: " + std::to_string(row.status) + "\n")) << r.out << r.err;
        EXPECT_FALSE(has(out, "reproduce: ")) << r.out;
        EXPECT_TRUE(has(out, "no input files found\n  passed over " + saved.string() +
                                 ": a save that did not finish (it failed or was cut short): no case\nagain: 2\n"))
            << r.out << r.err;
        fs::remove_all(saved);
    }
}

// Two runs at once never share a folder: two exports into one folder (one
// is refused, the other's files alone are there), two saves into one -d
// (the second beside it, each folder with its own files).
TEST(Saves, TwoRunsAtOnceShareNoFolder) {
    testutil::TempFolder scratch;
    const fs::path exported = scratch.path() / "x";
    testutil::RunResult runs[2];
    {
        std::thread first([&] { runs[0] = check({"-S", "1", "-n", "50", "-x", exported.string()}); });
        runs[1] = check({"-S", "2", "-n", "50", "-x", exported.string()});
        first.join();
    }
    const int winner = runs[0].status == 0 ? 0 : 1;
    EXPECT_EQ(runs[winner].status, 0) << runs[winner].err;
    EXPECT_EQ(runs[1 - winner].status, 2) << runs[1 - winner].out;
    EXPECT_TRUE(has(runs[1 - winner].err, "the folder is not empty")) << runs[1 - winner].err;
    // What is there is the winner's export: its count of files, its index.
    std::size_t inputs = 0;
    for (const auto& e : fs::directory_iterator(exported)) inputs += e.path().extension() == ".in" ? 1U : 0U;
    EXPECT_TRUE(has(runs[winner].out, "Wrote " + std::to_string(inputs) + " instances")) << runs[winner].out;
    const std::string index = readFile(exported / "index.tsv");
    EXPECT_EQ(static_cast<std::size_t>(std::count(index.begin(), index.end(), '\n')), inputs + 1);

    const fs::path saved = scratch.path() / "d";
    const std::string input = scratch.file("in.txt", "1 1\n5\n", kReadable).string();
    const std::string threes = exitsWith(scratch, 3).string();
    const std::string fours = exitsWith(scratch, 4).string();
    {
        std::thread first([&] { runs[0] = check({"-T", "0", "-i", input, "-d", saved.string(), threes}); });
        runs[1] = check({"-T", "0", "-i", input, "-d", saved.string(), fours});
        first.join();
    }
    for (const fs::path& folder : {saved, fs::path(saved.string() + "-2")}) {
        const std::string status = readFile(folder / "actual.status");
        ASSERT_TRUE(status == "3\n" || status == "4\n") << folder;
        EXPECT_TRUE(has(readFile(folder / "report.txt"), "exit status " + status.substr(0, 1) + " instead of 0"))
            << folder;
    }
    EXPECT_NE(readFile(saved / "actual.status"), readFile(fs::path(saved.string() + "-2") / "actual.status"));
}

// A saved case run again (-i) is not saved a second time only where the save
// would be the same: the same kind of difference, the same outputs, no -d.
TEST(Saves, ASavedCaseRunAgainIsSavedWhereItIsNotTheSame) {
    testutil::TempFolder scratch;
    const fs::path threes = exitsWith(scratch, 3);
    const fs::path fours = exitsWith(scratch, 4);
    const std::string input = scratch.file("in.txt", "1 1\n5\n", kReadable).string();
    const fs::path caseA = scratch.path() / "caseA";
    ASSERT_EQ(check({"-T", "0", "-i", input, "-d", caseA.string(), threes.string()}).status, 1);
    const fs::path cwd = fs::current_path();
    fs::current_path(scratch.path());
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string said;
        bool saves;  // makes a folder
    };
    const Row rows[] = {
        {"the same program",
         {threes.string()},
         "the case saved in " + caseA.string() + "/ (run again; not saved",
         false},
        {"another program's output", {fours.string()}, "  saved in compare-failures/", true},
        {"-d asks for a folder", {"-d", "newdir", threes.string()}, "  saved in newdir/\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"-T", "0", "-i", caseA.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const testutil::RunResult r = check(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, row.said)) << r.out;
        EXPECT_EQ(fs::exists("compare-failures") || fs::exists("newdir"), row.saves);
        fs::remove_all("compare-failures");
        fs::remove_all("newdir");
    }
    fs::current_path(cwd);
    EXPECT_EQ(readFile(caseA / "actual.status"), "3\n");
}

// A file or folder name with an escape sequence, a tab or a newline is shown
// escaped, never as it is; the command to reproduce still runs in bash.
TEST(Saves, NamesReachTheTerminalEscaped) {
    testutil::TempFolder scratch;
    const fs::path program = exitsWith(scratch, 3);
    const std::string input = scratch.file("in\x1b[31m\t.txt", "1 1\n5\n", kReadable).string();
    const fs::path saved = scratch.path() / "saved\x1b]0;title\x07";
    const testutil::RunResult r = check({"-T", "0", "-i", input, "-d", saved.string(), program.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
    EXPECT_TRUE(has(r.out, "in\\x1b[31m\\t.txt: exit status 3 instead of 0")) << r.out;
    const std::size_t at = r.out.find("  reproduce: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Its lines: the first, and each after one that ends in a backslash.
    std::string command;
    for (std::size_t from = at + 13;;) {
        const std::size_t end = r.out.find('\n', from);
        command += r.out.substr(from, end - from);
        if (command.back() != '\\') break;
        command.pop_back();
        from = end + 1;
    }
    EXPECT_TRUE(has(command, "$'" + scratch.path().string() + "/saved\\x1b]0;title\\x07/instance.txt'")) << command;
    // And in a message on standard error.
    const testutil::RunResult missing = check({"-i", (scratch.path() / "gone\x1b[2J").string(), program.string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
    EXPECT_TRUE(has(missing.err, "no such input: " + scratch.path().string() + "/gone\\x1b[2J\n")) << missing.err;
    if (!fs::exists("/bin/bash")) return;
    const testutil::RunResult again = testutil::runProgram("/bin/bash", {"bash", "-c", command}, "");
    EXPECT_EQ(again.status, 3) << again.err;
}

}  // namespace
