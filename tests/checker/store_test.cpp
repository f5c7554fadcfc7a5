// The folders of saved differences: each save in a folder of its own that
// the run made, its files made anew there and its manifest written last, so
// that runs started together never share a folder, nothing planted in the
// way takes a write elsewhere, and a save that did not finish is no case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "checker/run/files.h"
#include "checker/run/saved.h"
#include "checker/run/store.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using genref::checker::readSavedCase;
using genref::checker::Saved;
using genref::checker::SavedCase;
using genref::checker::SavedFile;
using genref::checker::Store;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

SavedCase plainCase() {
    SavedCase c;
    c.kind = "plain";
    c.difference = "exit status 3 instead of 0";
    c.program = {"./main", "a\tword with a tab"};
    return c;
}

std::vector<SavedFile> caseFiles() {
    return {
        {"instance.txt", "1 1\n5\n"}, {"actual.status", "3\n"}, {"report.txt", "in.txt: exit status 3 instead of 0\n"}};
}

// Many runs, each a Store of its own with the same time stamp, save at the
// same moment: each in its own folder, holding its own file and manifest.
TEST(Store, RunsInTheSameSecondSaveInFoldersOfTheirOwn) {
    constexpr int kRuns = 16;
    for (int round = 0; round < 10; ++round) {
        testutil::TempFolder scratch;
        const fs::path root = scratch.path() / "compare-failures";
        std::vector<Saved> saved(kRuns);
        std::atomic<int> ready{0};
        std::vector<std::thread> runs;
        runs.reserve(kRuns);
        for (int i = 0; i < kRuns; ++i) {
            runs.emplace_back([&, i]() {
                Store store("", false, root, "20261219-031500");
                ++ready;
                while (ready.load() < kRuns) {
                }
                saved[static_cast<std::size_t>(i)] = store.save("", {{"instance.txt", std::to_string(i)}}, plainCase());
            });
        }
        for (std::thread& t : runs) t.join();
        std::set<fs::path> folders;
        for (int i = 0; i < kRuns; ++i) {
            const Saved& s = saved[static_cast<std::size_t>(i)];
            ASSERT_TRUE(s.complete()) << s.folderError;
            folders.insert(s.folder);
            EXPECT_EQ(readFile(s.folder / "instance.txt"), std::to_string(i)) << s.folder;
            EXPECT_TRUE(readSavedCase(s.folder)) << s.folder;
        }
        ASSERT_EQ(folders.size(), std::size_t{kRuns});
        EXPECT_EQ(folders.count(root / "20261219-031500"), 1u);
        EXPECT_EQ(folders.count(root / ("20261219-031500-" + std::to_string(kRuns))), 1u);
    }
}

// A manifest says what the case is, and is read back as written, a tab in
// a word of the program's included.
TEST(Store, TheManifestSaysWhatTheCaseIs) {
    testutil::TempFolder scratch;
    Store store((scratch.path() / "case").string(), false);
    const Saved s = store.save("", caseFiles(), plainCase());
    ASSERT_TRUE(s.complete()) << s.folderError;
    const std::optional<SavedCase> back = readSavedCase(s.folder);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, "plain");
    EXPECT_EQ(back->difference, "exit status 3 instead of 0");
    EXPECT_EQ(back->program, plainCase().program);
    EXPECT_EQ(back->files, (std::vector<std::string>{"instance.txt", "actual.status", "report.txt"}));
    // No temporary name is left beside it.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(s.folder)) entries += e.path().filename() == "." ? 0U : 1U;
    EXPECT_EQ(entries, caseFiles().size() + 1);
}

// What lies in the way of a save (-d): the save goes to the next free name
// beside it and says which it wanted; nothing there is written, nor what a
// planted link points to.
TEST(Store, WhatIsInTheWayIsLeftAsItIs) {
    struct Row {
        const char* name;
        void (*plant)(const testutil::TempFolder& scratch);  // makes what is at "case"
    };
    const Row rows[] = {
        {"an older case, with a memcheck.txt",
         [](const testutil::TempFolder& s) {
             s.file("case/instance.txt", "old", fs::perms::owner_all);
             s.file("case/memcheck.txt", "old", fs::perms::owner_all);
         }},
        {"an empty folder", [](const testutil::TempFolder& s) { s.folder("case"); }},
        {"a link to a folder outside",
         [](const testutil::TempFolder& s) { fs::create_directory_symlink(s.folder("outside"), s.path() / "case"); }},
        {"a link planted where report.txt goes",
         [](const testutil::TempFolder& s) {
             s.file("outside/p", "old", fs::perms::owner_all);
             s.folder("case");
             fs::create_symlink(s.path() / "outside" / "p", s.path() / "case" / "report.txt");
         }},
        {"a file", [](const testutil::TempFolder& s) { s.file("case", "old", fs::perms::owner_all); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::TempFolder scratch;
        row.plant(scratch);
        const auto before = [&scratch] {
            std::vector<std::pair<std::string, std::string>> all;
            for (const auto& e : fs::recursive_directory_iterator(scratch.path())) {
                all.emplace_back(e.path().string(), e.is_regular_file() ? readFile(e.path()) : "");
            }
            std::sort(all.begin(), all.end());
            return all;
        };
        const auto planted = before();
        const fs::path wanted = scratch.path() / "case";
        Store store(wanted.string(), false);
        const Saved s = store.save("", caseFiles(), plainCase());
        ASSERT_TRUE(s.complete()) << s.folderError;
        EXPECT_EQ(s.folder, scratch.path() / "case-2");
        EXPECT_EQ(s.wanted, wanted);
        EXPECT_EQ(readFile(s.folder / "instance.txt"), "1 1\n5\n");
        // All that was there before is there still, as it was.
        std::vector<std::pair<std::string, std::string>> after;
        for (const auto& [path, text] : before()) {
            if (path.rfind(s.folder.string(), 0) != 0) after.emplace_back(path, text);
        }
        EXPECT_EQ(after, planted);
    }
}

// Two cases in one run: with -k each in a new folder of the run's; without,
// the second beside the first, never in it.
TEST(Store, EachCaseOfARunInAFolderOfItsOwn) {
    for (const bool perKind : {true, false}) {
        SCOPED_TRACE(perKind ? "-k" : "without -k");
        testutil::TempFolder scratch;
        const fs::path run = scratch.path() / "run";
        Store store(run.string(), perKind);
        const Saved first = store.save("01-memcheck", caseFiles(), plainCase());
        const Saved second = store.save("02-sanitizers", caseFiles(), plainCase());
        ASSERT_TRUE(first.complete() && second.complete()) << first.folderError << second.folderError;
        EXPECT_EQ(first.folder, perKind ? run / "01-memcheck" : run);
        EXPECT_EQ(second.folder, perKind ? run / "02-sanitizers" : scratch.path() / "run-2");
        EXPECT_TRUE(second.wanted.empty());
        EXPECT_TRUE(readSavedCase(first.folder) && readSavedCase(second.folder));
    }
}

// A save whose file could not be written leaves its manifest empty, as it
// made it first: what it left is no case, and is known for a save that did
// not finish.
TEST(Store, ASaveThatFailedIsNoCase) {
    testutil::TempFolder scratch;
    Store store((scratch.path() / "case").string(), false);
    std::vector<SavedFile> files = caseFiles();
    files.insert(files.begin() + 1, SavedFile{"no-such-folder/expected.out", "x"});
    const Saved s = store.save("", files, plainCase());
    ASSERT_EQ(s.failed.size(), 1u);
    EXPECT_EQ(s.failed[0].first, "no-such-folder/expected.out");
    EXPECT_TRUE(s.has("instance.txt"));
    EXPECT_EQ(readFile(s.folder / genref::checker::kManifestName), "");
    std::string why;
    EXPECT_FALSE(readSavedCase(s.folder, &why));
    EXPECT_EQ(why, "a save that did not finish (it failed or was cut short): no case");
}

// A save whose folder cannot be made does not keep a later one from making
// it, once what was in the way is gone.
TEST(Store, AFailedSaveDoesNotKeepALaterOneFromTrying) {
    testutil::TempFolder scratch;
    const fs::path blocker = scratch.file("blocker", "in the way", fs::perms::owner_all);
    Store store((blocker / "run").string(), true);
    const Saved first = store.save("01-kind", caseFiles(), plainCase());
    EXPECT_NE(first.folderError.find("could not make " + blocker.string()), std::string::npos) << first.folderError;
    fs::remove(blocker);
    const Saved second = store.save("02-kind", caseFiles(), plainCase());
    ASSERT_TRUE(second.complete()) << second.folderError;
    EXPECT_EQ(second.folder, blocker / "run" / "02-kind");
}

// -x: a folder is claimed by the first export that makes its index.tsv;
// a second export of it, at the same time or later, is refused, and a name
// with a tab or a newline stays on its line of the index.
TEST(Export, OneExportAFolder) {
    testutil::TempFolder scratch;
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an empty folder there already" : "a new folder");
        const fs::path dir = scratch.path() / (existing ? "empty" : "new");
        if (existing) scratch.folder("empty");
        genref::checker::Export first(dir.string(), 2);
        genref::checker::Export second(dir.string(), 2);
        std::string error;
        ASSERT_TRUE(first.prepare(&error)) << error;
        EXPECT_FALSE(second.prepare(&error));
        EXPECT_NE(error.find("the folder is not empty"), std::string::npos) << error;
        genref::checker::Expected e;
        e.out = "1 1\n5\n";
        EXPECT_EQ(first.write(0, "1 1\n5\n", e, "file", "in/a\tb\nc.txt"), "");
        EXPECT_EQ(first.finish(), "");
        EXPECT_EQ(readFile(dir / "index.tsv"), "instance\tfamily\tstatus\tlabel\n0001\tfile\t0\tin/a\\tb\\nc.txt\n");
        EXPECT_EQ(genref::checker::fromTsvField("in/a\\tb\\nc.txt"), "in/a\tb\nc.txt");
    }
}

}  // namespace
