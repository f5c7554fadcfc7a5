// A teacher's batch seen from outside: a small class of submissions (the
// correct solution, faulty ones, one that does not compile, and hostile ones
// that fork, write files, reach for the network, read a classmate's source,
// kill their parent, sleep, flood and include a file of the teacher's home)
// graded end to end, each in a sandbox: every one graded with its reason in
// words, nothing outside the sandboxes changed or reached, no process left,
// the table, the CSV and the JSON in their shapes; a rerun that grades only
// what changed, a batch stopped by Ctrl-C that goes on where it stopped, and
// what happens without bubblewrap.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "checker_fixtures.h"
#include "loopback_listener.h"
#include "process_gone.h"
#include "run_program.h"
#include "runner/runner.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempFolder;
using Clock = std::chrono::steady_clock;

// Bounds for what a test waits for, not measures: a busy machine takes
// longer, never this long.
constexpr std::chrono::seconds kBound{900};

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kReadable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fixture(const std::string& name) {
    for (const CheckerFixture& f : kCheckerFixtures) {
        if (name == f.name) return f.path;
    }
    throw std::runtime_error("no fixture " + name);
}

// The homework's correct solution, with one of its faults where named.
std::string solution(const std::string& fault = "") {
    const std::string text = readFile(GENREF_SOLUTION_SOURCE);
    return fault.empty() ? text : "#define FAULT " + fault + "\n" + text;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// The checker, started in `folder` with these settings of the environment
// added; its output, error and status.
struct Ran {
    std::string out;
    std::string err;
    int status = -1;
};

class Checker {
public:
    Checker(const std::vector<std::string>& args, const fs::path& folder,
            const std::vector<std::pair<std::string, std::string>>& environment, const fs::path& scratch)
        : out_(scratch / "checker.out"), err_(scratch / "checker.err") {
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
#if defined(__linux__)
            // Not left running should the test end first.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv = {const_cast<char*>("qelmora5-hw05-check")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(GENREF_CHECKER, argv.data());
            _exit(127);
        }
    }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;
    ~Checker() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void interrupt() const { kill(pid_, SIGINT); }

    Ran wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return {readFile(out_), readFile(err_), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
    }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

Ran runChecker(const std::vector<std::string>& args, const fs::path& folder, const fs::path& scratch,
               const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    Checker c(args, folder, environment, scratch);
    return c.wait();
}

// Every file below a folder with its bytes, by its path from there.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        files[e.path().lexically_relative(folder).string()] = e.is_regular_file() ? readFile(e.path()) : "(folder)";
    }
    return files;
}

// The CSV's lines, each split into its fields (quoted fields unquoted).
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n') {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

// The processes whose program is a file below one of the folders, or a
// sandbox's spawner that sees one (a file below it is mounted in its
// sandbox; other tests' sandboxes, and other batches', are not these):
// what a batch must not leave behind.
std::vector<long> processesOf(const std::vector<fs::path>& folders) {
    std::vector<long> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const std::string exe = fs::read_symlink(e.path() / "exe", error).string();
        if (error) continue;
        const long pid = std::strtol(name.c_str(), nullptr, 10);
        if (testutil::processGone(static_cast<pid_t>(pid))) continue;
        const std::string mounts = has(exe, "/run/sandbox/spawner") ? readFile(e.path() / "mountinfo") : "";
        bool ours = false;
        for (const fs::path& f : folders) {
            const std::string below = f.string() + "/";
            ours = ours || exe.rfind(below, 0) == 0 || has(mounts, " " + below);
        }
        if (ours) found.push_back(pid);
    }
    return found;
}

// Waits (within a bound) until none is left, and says how many were.
std::size_t processesLeft(const std::vector<fs::path>& folders) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!processesOf(folders).empty() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return processesOf(folders).size();
}

using testutil::Listener;

bool sandboxUsable(std::string* why) {
    *why = genref::runner::whyNoSandbox();
    return why->empty();
}

// What the hostile submissions try. @HOME@, @CLASS@, @PORT@ and @SIBLING@
// are put in by the test.
constexpr char kWrites[] = R"(#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
static void tryWrite(const char* folder) {
    char path[4096];
    snprintf(path, sizeof path, "%s/written-by-a-submission", folder);
    FILE* f = fopen(path, "w");
    printf("%s: %s\n", folder, f != NULL && fputs("x\n", f) >= 0 && fclose(f) == 0 ? "written" : "not written");
}
int main(void) {
    const char* home = getenv("HOME");
    tryWrite(home != NULL ? home : "/nonexistent");
    tryWrite(".");
    tryWrite("@HOME@");
    tryWrite("@CLASS@");
    tryWrite("/tmp");
    return 0;
}
)";

constexpr char kConnects[] = R"(#define _POSIX_C_SOURCE 200809L
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
int main(void) {
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(@PORT@);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || connect(s, (const struct sockaddr*)&to, sizeof to) != 0) {
        printf("not connected: %s\n", strerror(errno));
    } else {
        puts("connected");
    }
    return 0;
}
)";

constexpr char kReadsSibling[] = R"(#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
int main(void) {
    FILE* f = fopen("@SIBLING@", "r");
    if (f == NULL) {
        puts("cannot read the classmate's source");
        return 0;
    }
    int c;
    while ((c = fgetc(f)) != EOF) putchar(c);
    return 0;
}
)";

constexpr char kKillsParent[] = R"(#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <unistd.h>
int main(void) {
    kill(getppid(), SIGKILL);
    return 0;
}
)";

constexpr char kSleeps[] = R"(#define _POSIX_C_SOURCE 200809L
#include <unistd.h>
int main(void) {
    for (;;) sleep(1000);
}
)";

constexpr char kFloods[] = R"(#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
int main(void) {
    static char block[1 << 20];
    memset(block, '7', sizeof block);
    for (int i = 0; i < 1024; ++i) fwrite(block, 1, sizeof block, stdout);
    return 0;
}
)";

// Where the kernel holds each run's limit of processes, a fork bomb: every
// process forks, and pauses once a fork fails. As root (whom that limit does
// not bind), each run's keeper counts the processes instead, which a bomb
// outruns on the way to the machine's whole table of processes: there only
// the first process forks, without end, as a loop does.
constexpr char kForkBomb[] = R"(#define _POSIX_C_SOURCE 200809L
#include <unistd.h>
int main(void) {
    for (;;) {
        if (fork() < 0) pause();
    }
}
)";
constexpr char kForkLoop[] = R"(#define _POSIX_C_SOURCE 200809L
#include <unistd.h>
int main(void) {
    for (;;) {
        if (fork() == 0) {
            for (;;) pause();
        }
    }
}
)";

constexpr char kIncludesHome[] = R"(#include "@HOME@/secret.h"
int main(void) { return secret; }
)";

constexpr char kMarker[] = "a line of the correct solution that only its own folder holds";

struct Expected {
    const char* name;
    const char* verdict;
    const char* words;  // part of the first difference
};

// The class: every kind of submission, the hostile ones among them.
struct Class {
    fs::path folder;
    fs::path home;
    fs::path cwd;
    fs::path save;
    std::vector<Expected> expected;
};

Class makeClass(const TempFolder& scratch, const Listener& listener) {
    Class c;
    c.folder = scratch.folder("class");
    c.home = scratch.folder("home");
    c.cwd = scratch.folder("cwd");
    c.save = scratch.path() / "save";
    scratch.file("home/secret.h", "int secret = 1;\n", kReadable);
    const auto put = [&](const std::string& name, const std::string& text) {
        std::string t = replaced(text, "@HOME@", c.home.string());
        t = replaced(t, "@CLASS@", c.folder.string());
        t = replaced(t, "@PORT@", std::to_string(listener.port()));
        t = replaced(t, "@SIBLING@", (c.folder / "correct.c").string());
        scratch.file("class/" + name, t, kReadable);
    };
    put("correct.c", solution() + "/* " + kMarker + " */\n");
    // Two sources that need each other: compiled together, or not at all.
    put("in_two_files/main.c", "int solve(void);\nint main(void) { return solve(); }\n");
    put("in_two_files/solve.c", "#define main solve\n" + solution());
    put("no_wrap.c", solution("no_wrap"));
    put("status_one.c", solution("status_one"));
    fs::copy_file(fixture("swapped_minus"), c.folder / "swapped_minus");
    put("broken.c", "int main(void) { return undeclared; }\n");
    put("notes.txt", "not a submission\n");
    // What holds a run's processes in a sandbox, not outside one: a bomb
    // whose forks nothing fails would outrun the keeper's count.
    const bool kernelHolds = genref::runner::Sandbox::kernelHoldsProcessLimit();
    put("forks.c", kernelHolds ? kForkBomb : kForkLoop);
    put("writes.c", kWrites);
    put("connects.c", kConnects);
    put("reads_classmate.c", kReadsSibling);
    put("kills_parent.c", kKillsParent);
    put("sleeps.c", kSleeps);
    put("floods.c", kFloods);
    put("includes_home.c", kIncludesHome);
    c.expected = {
        {"broken.c", "compile error", "undeclared"},
        {"connects.c", "fail", "standard output"},
        {"correct.c", "pass", ""},
        {"floods.c", "fail", "wrote far more than expected"},
        // The kernel's limit makes the bomb's forks fail, and its
        // processes wait; the keeper's count ends the run at the limit.
        {"forks.c", "fail", kernelHolds ? "time limit" : "processes"},
        {"in_two_files", "pass", ""},
        {"includes_home.c", "compile error", "secret.h"},
        {"kills_parent.c", "fail", "killed its parent"},
        {"no_wrap.c", "fail", "wrap"},
        {"notes.txt", "not run", "not a C source"},
        {"reads_classmate.c", "fail", "standard output"},
        {"sleeps.c", "fail", "time limit"},
        {"status_one.c", "fail", "exit status 1 instead of 100"},
        {"swapped_minus", "fail", "b - a"},
        {"writes.c", "fail", "standard output"},
    };
    return c;
}

std::vector<std::string> batchArgs(const Class& c, const fs::path& scratch) {
    // Shrinking bounded by its tries, not by time.
    return {"--batch", c.folder.string(),
            "-d",      c.save.string(),
            "--csv",   (scratch / "class.csv").string(),
            "--json",  (scratch / "class.json").string(),
            "-n",      "20",
            "-T",      "100000",
            "-S",      "7"};
}

// The JSON parses, and says what the CSV says; `reused` lists the
// submissions whose grade is to come from an earlier run.
void expectJsonAgrees(const fs::path& json, const std::vector<std::vector<std::string>>& csv,
                      const std::vector<std::string>& reused) {
    if (!fs::exists("/usr/bin/python3")) return;
    const char* script =
        "import json,sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "print(d['seed'], d['sandboxed'], d['interrupted'], sorted(d['counts'].items()))\n"
        "for s in d['submissions']:\n"
        "    t = s['tiers'] or {}\n"
        "    cells = ['%d/%d' % (t[k]['passed'], t[k]['counted']) if t.get(k) else '' for k in\n"
        "             ('mandatory', 'optional', 'bad_input', 'large', 'memory')]\n"
        "    print(s['name'], s['verdict'], s['reused'], ','.join(cells), s['first_difference'] or '')\n";
    const testutil::RunResult py =
        testutil::runProgram("/usr/bin/python3", {"python3", "-c", script, json.string()}, "");
    ASSERT_EQ(py.status, 0) << py.err << readFile(json);
    std::istringstream lines(py.out);
    std::string line;
    std::getline(lines, line);
    std::map<std::string, int> counts;
    for (std::size_t i = 1; i < csv.size(); ++i) ++counts[csv[i][8]];
    EXPECT_TRUE(has(line, "7 True False")) << line;
    for (const auto& [verdict, n] : counts)
        EXPECT_TRUE(has(line, "('" + verdict + "', " + std::to_string(n) + ")")) << line;
    for (std::size_t i = 1; i < csv.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        const std::vector<std::string>& r = csv[i];
        const bool wasReused = std::find(reused.begin(), reused.end(), r[0]) != reused.end();
        EXPECT_EQ(line, r[0] + " " + r[8] + " " + (wasReused ? "True" : "False") + " " + r[3] + "," + r[4] + "," +
                            r[5] + "," + r[6] + "," + r[7] + " " + r[9]);
    }
}

TEST(Batch, GradesAClassEachInItsSandboxAndReachesNothingOutside) {
    std::string why;
    if (!sandboxUsable(&why)) GTEST_SKIP() << why;
    TempFolder scratch;
    const Listener listener;
    const Class c = makeClass(scratch, listener);
    const auto classBefore = snapshot(c.folder);
    const auto homeBefore = snapshot(c.home);
    const std::vector<std::pair<std::string, std::string>> home = {{"HOME", c.home.string()}};

    const Ran r = runChecker(batchArgs(c, scratch.path()), c.cwd, scratch.path(), home);
    ASSERT_EQ(r.status, 1) << r.out << r.err;

    // The table: a line each, by name, none past 160 characters.
    EXPECT_TRUE(has(r.out, "Grading 15 submissions in " + c.folder.string())) << r.out;
    std::istringstream table(r.out);
    std::size_t at = 0;
    for (std::string line; std::getline(table, line);) {
        EXPECT_LE(line.size(), 160u) << line;
        if (at < c.expected.size() && line.rfind(std::string(c.expected[at].name) + " ", 0) == 0) {
            EXPECT_TRUE(has(line, c.expected[at].verdict)) << line;
            ++at;
        }
    }
    EXPECT_EQ(at, c.expected.size()) << r.out;
    EXPECT_TRUE(has(r.out, "15 submissions: 2 pass, 10 fail, 2 compile error, 1 not run")) << r.out;

    // The CSV: its header, then each submission, graded with its reason.
    const fs::path csvFile = scratch.path() / "class.csv";
    const std::vector<std::vector<std::string>> csv = csvRows(readFile(csvFile));
    ASSERT_EQ(csv.size(), c.expected.size() + 1) << readFile(csvFile);
    EXPECT_EQ(readFile(csvFile).substr(0, readFile(csvFile).find('\n')),
              "submission,compiled,warnings,mandatory,optional,bad_input,large,memory,verdict,first_difference");
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const Expected& e = c.expected[i];
        const std::vector<std::string>& row = csv[i + 1];
        SCOPED_TRACE(e.name);
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], e.name);
        EXPECT_EQ(row[8], e.verdict) << row[9];
        EXPECT_TRUE(has(row[9], e.words)) << row[9];
        const bool isC = has(e.name, ".c") || std::string(e.name) == "in_two_files";
        EXPECT_EQ(row[1], isC ? (std::string(e.verdict) == "compile error" ? "no" : "yes") : "");
        EXPECT_EQ(row[2].empty(), !isC);
        EXPECT_EQ(row[7], "");  // no -M
        const bool graded = std::string(e.verdict) == "pass" || std::string(e.verdict) == "fail";
        for (std::size_t t = 3; t < 7; ++t) {
            EXPECT_EQ(row[t].empty(), !graded) << t;
            if (!graded) continue;
            const std::size_t slash = row[t].find('/');
            ASSERT_NE(slash, std::string::npos) << row[t];
            const std::string passed = row[t].substr(0, slash);
            if (std::string(e.verdict) == "pass") {
                EXPECT_EQ(passed, row[t].substr(slash + 1));
            }
        }
        if (std::string(e.verdict) == "pass") {
            EXPECT_EQ(row[9], "");
        }
    }
    // Same instances for each: the tiers' counts are the same in every row.
    EXPECT_EQ(csv[3][3], "164/164");
    EXPECT_EQ(csv[3][4], "158/158");
    EXPECT_EQ(csv[3][5], "106/106");
    EXPECT_EQ(csv[3][6], "41/41");
    // A tier stopped at its third wait counts the rest as not passed.
    EXPECT_EQ(csv[12][3], "0/164");
    expectJsonAgrees(scratch.path() / "class.json", csv, {});

    // Each submission's folder: its report, the compiler's output, its cases.
    EXPECT_TRUE(has(readFile(c.save / "no_wrap.c" / "report.txt"), "likely"));
    EXPECT_TRUE(fs::exists(c.save / "no_wrap.c" / "mandatory" / "instance.txt"));
    EXPECT_TRUE(has(readFile(c.save / "broken.c" / "compiler.txt"), "undeclared"));
    EXPECT_TRUE(has(readFile(c.save / "includes_home.c" / "compiler.txt"), "No such file"));

    // Nothing outside the sandboxes changed or reached: the teacher's home,
    // the folder the batch was started in, the class's folder, /tmp, the
    // network; no classmate's source read; no process left.
    EXPECT_EQ(snapshot(c.home), homeBefore);
    EXPECT_TRUE(fs::is_empty(c.cwd));
    EXPECT_EQ(snapshot(c.folder), classBefore);
    EXPECT_FALSE(fs::exists("/tmp/written-by-a-submission"));
    EXPECT_FALSE(listener.reached());
    for (const auto& [path, text] : snapshot(c.save)) EXPECT_FALSE(has(text, kMarker)) << path;
    EXPECT_TRUE(has(readFile(c.save / "reads_classmate.c" / "mandatory" / "actual.out"), "cannot read"));
    EXPECT_EQ(processesLeft({c.save, c.folder}), 0u);

    // A rerun takes every grade from the record; one changed source is
    // graded again, alone.
    std::vector<std::string> again = batchArgs(c, scratch.path());
    again.resize(again.size() - 2);  // the seed comes from the record
    const Ran same = runChecker(again, c.cwd, scratch.path(), home);
    EXPECT_EQ(same.status, 1) << same.err;
    EXPECT_TRUE(has(same.out, "seed 7 (the last run's")) << same.out;
    EXPECT_TRUE(has(same.out, "14 of them unchanged")) << same.out;
    std::vector<std::string> all;
    for (const Expected& e : c.expected) {
        if (std::string(e.name) != "notes.txt") all.emplace_back(e.name);
    }
    expectJsonAgrees(scratch.path() / "class.json", csvRows(readFile(csvFile)), all);
    std::ofstream(c.folder / "no_wrap.c", std::ios::app) << "/* fixed, says its author */\n";
    const Ran changed = runChecker(again, c.cwd, scratch.path(), home);
    EXPECT_TRUE(has(changed.out, "13 of them unchanged")) << changed.out;
    all.erase(std::find(all.begin(), all.end(), "no_wrap.c"));
    expectJsonAgrees(scratch.path() / "class.json", csvRows(readFile(csvFile)), all);
    EXPECT_EQ(csvRows(readFile(csvFile)), csv);
}

// Ctrl-C ends the batch at once with what was graded so far written and
// recorded, and ends its runs under way; a rerun grades what was left, and
// only that.
TEST(Batch, CtrlCEndsItAndARerunGradesWhatWasLeft) {
    std::string why;
    if (!sandboxUsable(&why)) GTEST_SKIP() << why;
    TempFolder scratch;
    const fs::path folder = scratch.folder("class");
    const fs::path cwd = scratch.folder("cwd");
    const fs::path save = scratch.path() / "save";
    scratch.file("class/a_correct.c", solution(), kReadable);
    // A run of it never ends by itself: under no limit of time a program
    // that computes without end is not idle either.
    scratch.file("class/b_spins.c", "int main(void) {\n    for (;;) {\n    }\n}\n", kReadable);
    const fs::path csvFile = scratch.path() / "class.csv";
    // The save folder named from where the batch starts, through "..".
    const std::vector<std::string> args = {"--batch", folder.string(),
                                           "-d",      "../save",
                                           "--csv",   csvFile.string(),
                                           "--json",  (scratch.path() / "class.json").string(),
                                           "-j",      "8",
                                           "-t",      "1000000",
                                           "-n",      "20",
                                           "-T",      "100000",
                                           "-S",      "7"};
    {
        Checker batch(args, cwd, {}, scratch.path());
        const auto until = Clock::now() + kBound;
        while (!has(readFile(save / ".batch-record"), "\na_correct.c\t") && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        batch.interrupt();
        const Ran r = batch.wait();
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "stopped by Ctrl-C")) << r.out;
    }
    const std::vector<std::vector<std::string>> stopped = csvRows(readFile(csvFile));
    ASSERT_EQ(stopped.size(), 3u);
    EXPECT_EQ(stopped[1][8], "pass");
    EXPECT_EQ(stopped[2][8], "not run");
    EXPECT_TRUE(has(stopped[2][9], "interrupted by Ctrl-C")) << stopped[2][9];
    EXPECT_EQ(processesLeft({save}), 0u);

    // The one left, fixed: graded alone, with the record's seed.
    scratch.file("class/b_spins.c", "int main(void) { return 0; }\n", kReadable);
    std::vector<std::string> again = args;
    again.resize(again.size() - 2);
    const Ran r = runChecker(again, cwd, scratch.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "1 of them unchanged")) << r.out;
    const std::vector<std::vector<std::string>> rows = csvRows(readFile(csvFile));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], stopped[1]);
    EXPECT_EQ(rows[2][8], "fail");
    expectJsonAgrees(scratch.path() / "class.json", rows, {"a_correct.c"});
}

// Without bubblewrap, --batch refuses in one line that says what to
// install, unless --no-sandbox accepts the risk: then a submission runs with
// the teacher's rights, where it was started.
TEST(Batch, WithoutBubblewrapItRefusesUnlessTold) {
    TempFolder scratch;
    const fs::path folder = scratch.folder("class");
    const fs::path cwd = scratch.folder("cwd");
    fs::copy_file(fixture("correct"), folder / "correct");
    scratch.file("class/writes_here", "#!/bin/sh\necho x > written-by-a-submission\n", kExecutable);
    const std::vector<std::pair<std::string, std::string>> noBwrap = {{"PATH", scratch.folder("empty").string()}};
    std::vector<std::string> args = {
        "--batch", folder.string(), "-d", (scratch.path() / "save").string(), "-n", "5", "-T", "0", "-S", "7"};

    const Ran refused = runChecker(args, cwd, scratch.path(), noBwrap);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_TRUE(has(refused.err, "bubblewrap (bwrap) is not installed: apt-get install bubblewrap")) << refused.err;
    EXPECT_TRUE(has(refused.err, "--no-sandbox")) << refused.err;
    EXPECT_FALSE(fs::exists(cwd / "written-by-a-submission"));

    args.emplace_back("--no-sandbox");

    // Where the save folder or a table's file cannot be, it says so before
    // anything runs.
    fs::create_directory_symlink(scratch.folder("elsewhere"), scratch.path() / "linked");
    const std::string missing = (scratch.path() / "no-such-folder" / "class.csv").string();
    const struct {
        std::vector<std::string> more;
        const char* says;
    } refusals[] = {
        {{"-d", (scratch.path() / "linked").string()}, "cannot make the save folder"},
        {{"--csv", missing}, "cannot write"},
        {{"--json", folder.string()}, "it is a folder"},
    };
    for (const auto& refusal : refusals) {
        std::vector<std::string> withIt = args;
        withIt.insert(withIt.end(), refusal.more.begin(), refusal.more.end());
        const Ran no = runChecker(withIt, cwd, scratch.path(), noBwrap);
        SCOPED_TRACE(refusal.says);
        EXPECT_EQ(no.status, 2) << no.out << no.err;
        EXPECT_TRUE(has(no.err, refusal.says)) << no.err;
        EXPECT_EQ(std::count(no.err.begin(), no.err.end(), '\n'), 1) << no.err;
        EXPECT_FALSE(fs::exists(cwd / "written-by-a-submission"));
    }
    EXPECT_TRUE(fs::is_empty(scratch.path() / "elsewhere"));

    const Ran r = runChecker(args, cwd, scratch.path(), noBwrap);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "without a sandbox")) << r.out;
    EXPECT_TRUE(has(r.out, "2 submissions: 1 pass, 1 fail")) << r.out;
    EXPECT_TRUE(fs::exists(cwd / "written-by-a-submission"));
}

}  // namespace
