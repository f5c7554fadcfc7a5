// The folders of saved differences: runs started in the same second in the
// same folder each get one of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "checker/run/store.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using genref::checker::Saved;
using genref::checker::Store;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Many runs, each a Store of its own with the same time stamp, save at the
// same moment: each in its own folder, holding its own file.
TEST(Store, RunsInTheSameSecondSaveInFoldersOfTheirOwn) {
    constexpr int kRuns = 16;
    for (int round = 0; round < 10; ++round) {
        testutil::TempFolder scratch;
        const fs::path root = scratch.path() / "compare-failures";
        std::vector<Saved> saved(kRuns);
        std::atomic<int> ready{0};
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.emplace_back([&, i]() {
                Store store("", false, root, "20261219-031500");
                ++ready;
                while (ready.load() < kRuns) {
                }
                saved[static_cast<std::size_t>(i)] = store.save("", {{"instance.txt", std::to_string(i)}});
            });
        }
        for (std::thread& t : runs) t.join();
        std::set<fs::path> folders;
        for (int i = 0; i < kRuns; ++i) {
            const Saved& s = saved[static_cast<std::size_t>(i)];
            ASSERT_TRUE(s.complete()) << s.folderError;
            folders.insert(s.folder);
            EXPECT_EQ(readFile(s.folder / "instance.txt"), std::to_string(i)) << s.folder;
        }
        ASSERT_EQ(folders.size(), std::size_t{kRuns});
        EXPECT_EQ(folders.count(root / "20261219-031500"), 1u);
        EXPECT_EQ(folders.count(root / ("20261219-031500-" + std::to_string(kRuns))), 1u);
    }
}

}  // namespace
