// The plan of a run: instance k of the plan is the one the families give in
// rounds (every family's first instance in run order, then every second, ...),
// with their counts, whatever the options choose; found from the counts
// alone, so a plan of billions costs nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "checker/run/plan.h"
#include "checker/run/saved.h"
#include "temp_folder.h"

namespace {

using genref::checker::Family;
using genref::checker::Options;
using genref::checker::Plan;

Options withFamilies(std::vector<std::string> families, int64_t randomCount, bool strict = false,
                     bool optionalOnly = false) {
    Options o;
    o.families = std::move(families);
    o.randomCount = randomCount;
    o.strict = strict;
    o.optionalOnly = optionalOnly;
    return o;
}

// Every instance of the plan, one by one, against the families and counts
// written out in rounds (families with no instances among them at -n 0), and
// the place -x names each by: the families' instances listed one family after
// the other.
TEST(Plan, InstanceKIsTheFamiliesInRoundsWithTheirCounts) {
    struct Case {
        const char* name;
        Options options;
        const char* first;  // the first family of the run
    };
    const Case cases[] = {
        {"default", withFamilies({}, 3), "mandatory"},
        {"-o", withFamilies({}, 3, false, true), "optional"},
        {"-s at -n 0: the random families empty", withFamilies({}, 0, true), "signs"},
        {"-f in any order, twice", withFamilies({"long", "mandatory", "values", "long"}, 2), "mandatory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<Plan> plan = Plan::make(c.options, &error);
        ASSERT_TRUE(plan) << error;
        std::vector<std::pair<const Family*, int64_t>> expected;
        std::vector<std::pair<const Family*, int64_t>> listed;
        for (int64_t round = 0; expected.size() < plan->size(); ++round) {
            for (const auto& [family, n] : plan->families()) {
                if (round < n) expected.emplace_back(family, round);
            }
            ASSERT_LT(round, 1000) << "fewer instances in the rounds than the plan's size";
        }
        for (const auto& [family, n] : plan->families()) {
            for (int64_t i = 0; i < n; ++i) listed.emplace_back(family, i);
        }
        ASSERT_EQ(plan->size(), expected.size());
        ASSERT_EQ(plan->size(), listed.size());
        ASSERT_STREQ(plan->at(0).family->name, c.first);
        for (uint64_t k = 0; k < plan->size(); ++k) {
            const Plan::Slot s = plan->at(k);
            ASSERT_EQ(s.family, expected[k].first) << "instance " << k;
            ASSERT_EQ(s.index, expected[k].second) << "instance " << k;
            const uint64_t place = plan->listed(k);
            ASSERT_LT(place, listed.size());
            ASSERT_EQ(listed[place], expected[k]) << "instance " << k;
        }
    }
    // -f names each family once, in run order.
    std::string error;
    const std::optional<Plan> chosen = Plan::make(withFamilies({"long", "mandatory", "values", "long"}, 2), &error);
    ASSERT_TRUE(chosen);
    std::vector<std::string> names;
    for (const auto& [family, n] : chosen->families()) names.emplace_back(family->name);
    EXPECT_EQ(names, (std::vector<std::string>{"mandatory", "values", "long"}));
}

TEST(Plan, ABillionOfEachRandomFamily) {
    std::string error;
    const std::optional<Plan> plan = Plan::make(withFamilies({}, 1000000000), &error);
    ASSERT_TRUE(plan) << error;
    uint64_t fixed = 0;
    for (const auto& [family, n] : plan->families()) fixed += family->random ? 0 : static_cast<uint64_t>(n);
    EXPECT_EQ(plan->size(), 4000000000u + fixed);
    // Past the fixed families' rounds only the four random ones are left,
    // one instance of each a round, the last round the last of full-range.
    const Plan::Slot last = plan->at(plan->size() - 1);
    EXPECT_STREQ(last.family->name, "full-range");
    EXPECT_EQ(last.index, 999999999);
    uint64_t before = 0;  // the instances of the families before full-range
    for (const auto& [family, n] : plan->families()) {
        if (family == last.family) break;
        before += static_cast<uint64_t>(n);
    }
    EXPECT_EQ(plan->listed(plan->size() - 1), before + 999999999u);
    bool ok = false;
    const genref::checker::Instance in = plan->instance(plan->size() - 3, 5, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(plan->label(plan->size() - 3, in), "optional #1000000000 (" + in.label + ")");
}

TEST(Plan, WhatCannotBePlanned) {
    struct Case {
        Options options;
        const char* said;
    };
    Options missing;
    missing.inputs = {"/nonexistent/input"};
    const Case cases[] = {
        {withFamilies({"nonsense"}, 5), "no family 'nonsense' (-l lists them)"},
        {withFamilies({"mandatory"}, 0), "nothing to check"},
        {missing, "no such input: /nonexistent/input"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Plan::make(c.options, &error));
        EXPECT_EQ(error, c.said);
    }
}

namespace fs = std::filesystem;
using genref::checker::InputWalk;

// What a walk of `root` found, its paths relative to `base`: "input PATH"
// and "passed PATH: WHY" lines, in the order found.
std::vector<std::string> walked(const fs::path& base, const fs::path& root) {
    InputWalk walk;
    std::string error;
    if (!walk.add(root.string(), &error)) return {"error " + error};
    const auto relative = [&base](const std::string& p) { return fs::path(p).lexically_relative(base).string(); };
    std::vector<std::string> lines;
    for (const std::string& p : walk.inputs) lines.push_back("input " + relative(p));
    for (const auto& p : walk.passedOver) lines.push_back("passed " + relative(p.path) + ": " + p.why);
    return lines;
}

// The same, as a user whom permission bits bind: root reads any file, so a
// walk of root's runs in a child that is the user nobody. Empty, with why
// in *skip, where nobody cannot reach the folder.
std::vector<std::string> walkedAsAUser(const fs::path& base, const fs::path& root, std::string* skip) {
    if (geteuid() != 0) return walked(base, root);
    int out[2];
    if (pipe(out) != 0) return {"error pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string text;
        if (setgid(65534) != 0 || setuid(65534) != 0 || access(root.c_str(), R_OK | X_OK) != 0) {
            text = "SKIP";
        } else {
            for (const std::string& line : walked(base, root)) text += line + "\n";
        }
        if (write(out[1], text.data(), text.size()) < 0) _exit(1);
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    waitpid(child, nullptr, 0);
    if (text == "SKIP") {
        *skip = "the user nobody cannot reach " + root.string() + " (a temporary folder only root may enter)";
        return {};
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A saved case of the checker's at `folder`, of `kind`: its files, then
// its manifest.
void saveCase(const testutil::TempFolder& s, const std::string& folder, const std::string& kind,
              const std::vector<std::string>& files) {
    genref::checker::SavedCase c;
    c.kind = kind;
    c.difference = "definitely lost";
    c.files = files;
    for (const std::string& f : files) s.file(folder + "/" += f, "1 1\n5\n", fs::perms::owner_all);
    s.file(folder + "/" += genref::checker::kManifestName, manifestText(c), fs::perms::owner_all);
}

// The input walk of -i, one row a folder: what it takes, each file once,
// and what it passes over and why.
TEST(InputWalk, TakesEachInputOnceAndSaysWhatItPassesOver) {
    struct Row {
        const char* name;
        std::function<void(const testutil::TempFolder&)> make;  // makes "in"
        std::vector<std::string> found;
        bool asAUser = false;  // permission bits must bind
    };
    constexpr auto kAll = fs::perms::owner_all;
    const std::vector<std::string> plainFiles = {"instance.txt", "original.txt",    "expected.out",
                                                 "expected.err", "expected.status", "actual.out",
                                                 "actual.err",   "actual.status",   "report.txt"};
    const Row rows[] = {
        {"inputs, and the outputs, index and notes beside them",
         [](const testutil::TempFolder& s) {
             for (const char* f :
                  {"in/1.txt", "in/1.out", "in/1.status", "in/index.tsv", "in/notes.md", "in/.hidden", "in/b/2.in"}) {
                 s.file(f, "1 1\n5\n", kAll);
             }
         },
         {"input in/1.txt", "input in/b/2.in",
          "passed in/1.out: an expected or actual output (.out, .err and .status files are not inputs)",
          "passed in/1.status: an expected or actual output (.out, .err and .status files are not inputs)",
          "passed in/index.tsv: an index (.tsv files are not inputs)",
          "passed in/notes.md: notes (.md files are not inputs)"}},
        {"links back to the folder, and to a file",
         [](const testutil::TempFolder& s) {
             s.file("in/1.txt", "1 1\n5\n", kAll);
             fs::create_directory_symlink(".", s.path() / "in" / "a");
             fs::create_directory_symlink("..", s.path() / "in" / "b");
             fs::create_symlink("1.txt", s.path() / "in" / "0.txt");
             fs::create_symlink("missing", s.path() / "in" / "dangling");
             fs::create_symlink("self", s.path() / "in" / "self");
         },
         {"input in/1.txt", "passed in/0.txt: the same file as ", "passed in/a: the same folder as ",
          "passed in/b/in: the same folder as ", "passed in/dangling: a symbolic link to nothing",
          "passed in/self: a loop of symbolic links"}},
        {"a saved case with a stray file, a memcheck save, saves cut short or not the checker's",
         [&plainFiles](const testutil::TempFolder& s) {
             saveCase(s, "in/plain", "plain", plainFiles);
             s.file("in/plain/notes.txt", "mine", kAll);
             saveCase(s, "in/mc", "memcheck",
                      {"instance.txt", "original.txt", "memcheck.xml", "memcheck.txt", "report.txt"});
             for (const char* f : {"in/partial/instance.txt", "in/partial/original.txt", "in/partial/manifest.tsv"}) {
                 s.file(f, "", kAll);
             }
             for (const char* f : {"in/older/instance.txt", "in/older/report.txt"}) s.file(f, "1 1\n5\n", kAll);
             s.file("in/bad-manifest/instance.txt", "1 1\n5\n", kAll);
             s.file("in/bad-manifest/manifest.tsv", "not the checker's\n", kAll);
             s.file("in/own/instance.txt", "1 1\n6\n", kAll);
         },
         {"input in/mc/instance.txt", "input in/mc/original.txt", "input in/own/instance.txt",
          "input in/plain/instance.txt", "input in/plain/original.txt",
          "passed in/bad-manifest: its manifest.tsv is not the checker's",
          "passed in/older: the files of a save without a manifest (of an older checker, or not the checker's)",
          "passed in/partial: a save that did not finish (it failed or was cut short): no case",
          "passed in/plain/notes.txt: in a saved case, not one of its files"}},
        {"a folder of saves with notes beside them",
         [&plainFiles](const testutil::TempFolder& s) {
             saveCase(s, "in/20261219-031500", "plain", plainFiles);
             saveCase(s, "in/20261219-031501/01-exit-status-3", "plain", plainFiles);
             s.file("in/notes.txt", "mine", kAll);
             s.file("in/notes.md", "mine", kAll);
         },
         {"input in/20261219-031500/instance.txt", "input in/20261219-031500/original.txt",
          "input in/20261219-031501/01-exit-status-3/instance.txt",
          "input in/20261219-031501/01-exit-status-3/original.txt",
          "passed in/notes.md: notes (.md files are not inputs)",
          "passed in/notes.txt: beside saved cases, not one of them (name it with -i to check it)"}},
        {"a FIFO and an unreadable folder",
         [](const testutil::TempFolder& s) {
             s.file("in/1.txt", "1 1\n5\n", fs::perms::owner_all | fs::perms::others_read);
             ASSERT_EQ(mkfifo((s.path() / "in" / "fifo").c_str(), 0644), 0);
             s.folder("in/locked");
             s.file("in/locked/2.txt", "1 1\n5\n", kAll);
             fs::permissions(s.path() / "in" / "locked", fs::perms::none);
             for (const fs::path& p : {s.path(), s.path() / "in"}) {
                 fs::permissions(p, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
             }
         },
         {"input in/1.txt", "passed in/fifo: a FIFO (named pipe), not a file",
          "passed in/locked: cannot read the folder: permission denied"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::TempFolder scratch;
        row.make(scratch);
        std::string skip;
        std::vector<std::string> found = row.asAUser ? walkedAsAUser(scratch.path(), scratch.path() / "in", &skip)
                                                     : walked(scratch.path(), scratch.path() / "in");
        fs::permissions(scratch.path() / "in", fs::perms::owner_all, fs::perm_options::add);
        if (fs::exists(scratch.path() / "in" / "locked"))
            fs::permissions(scratch.path() / "in" / "locked", fs::perms::owner_all);
        if (!skip.empty()) {
            std::printf("[  SKIP    ] %s: %s\n", row.name, skip.c_str());
            continue;
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = row.found;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(found.size(), expected.size()) << testing::PrintToString(found);
        for (std::size_t i = 0; i < found.size(); ++i) {
            // A row's line is the start of what was found (the first path of
            // a file met twice depends on the order of links).
            EXPECT_EQ(found[i].rfind(expected[i], 0), 0u) << found[i] << "\nnot " << expected[i];
        }
    }
}

// What -i names itself must be a file or a folder: each other thing said
// for what it is.
TEST(InputWalk, APathNamedThatIsNoInput) {
    testutil::TempFolder scratch;
    ASSERT_EQ(mkfifo((scratch.path() / "fifo").c_str(), 0644), 0);
    fs::create_symlink("missing", scratch.path() / "dangling");
    fs::create_symlink("loop", scratch.path() / "loop");
    const struct {
        const char* name;
        const char* said;
    } rows[] = {
        {"fifo", "a FIFO (named pipe), not a file or folder"},
        {"dangling", "a symbolic link to nothing"},
        {"loop", "a loop of symbolic links"},
        {"missing", "no such input: "},
    };
    for (const auto& row : rows) {
        const std::vector<std::string> found = walked(scratch.path(), scratch.path() / row.name);
        ASSERT_EQ(found.size(), 1u) << row.name;
        EXPECT_NE(found[0].find(row.said), std::string::npos) << found[0];
    }
}

}  // namespace
