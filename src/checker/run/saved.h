// What a saved difference is made of, what came of a save, and how the
// checker knows its own saves again (-i).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace genref::checker {

// One file of a saved difference.
struct SavedFile {
    std::string name;  // instance.txt, report.txt, ...
    std::string text;
};

// What came of a save: the folder, and what could not be written in it.
struct Saved {
    std::filesystem::path folder;
    std::string folderError;                                  // the folder could not be made: why
    std::vector<std::pair<std::string, std::string>> failed;  // file name, why
    bool already = false;  // the case run again from the folder it was saved in: not saved a second time
    bool complete() const { return folderError.empty() && failed.empty(); }
    bool has(const std::string& name) const {
        return folderError.empty() &&
               std::none_of(failed.begin(), failed.end(), [&](const auto& f) { return f.first == name; });
    }
};

// The files that every save of a difference holds; a folder that holds them
// all is one the checker saved.
inline constexpr const char* kSavedCaseFiles[] = {"instance.txt", "expected.status", "actual.status", "report.txt"};

// Whether the folder is a difference the checker saved.
bool isSavedCase(const std::filesystem::path& folder);

// Whether the folder holds only what the checker saves: a saved difference,
// a run's folder of them (one per kind with -k), or a folder of runs such
// as compare-failures/.
bool holdsOnlySaves(const std::filesystem::path& folder);

// The saved difference that the file (its instance.txt or original.txt)
// belongs to, or "" for any other file.
std::string savedCaseOf(const std::string& path);

}  // namespace genref::checker
