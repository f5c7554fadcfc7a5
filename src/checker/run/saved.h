// What a saved difference is made of, what came of a save, and how the
// checker knows its own saves again (-i): by what a folder holds, a
// manifest that the save writes last, and not by its name nor by what lies
// beside it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace genref::checker {

// One file of a saved difference.
struct SavedFile {
    std::string name;  // instance.txt, report.txt, ...
    std::string text;
    // A program built from a C source, removed when the checker ends, kept
    // to reproduce the case with: the store reads it into `text` and writes
    // it executable.
    std::string copyOf = {};
};

// What came of a save: the folder, and what could not be written in it.
struct Saved {
    std::filesystem::path folder;
    std::string folderError;                                  // the folder could not be made: why
    std::vector<std::pair<std::string, std::string>> failed;  // file name, why
    // The folder asked for (-d) when something was there already, and the
    // case went to the next free name instead; else empty.
    std::filesystem::path wanted;
    bool already = false;  // the case run again from the folder it was saved in: not saved a second time
    bool complete() const { return folderError.empty() && failed.empty(); }
    bool has(const std::string& name) const {
        return folderError.empty() &&
               std::none_of(failed.begin(), failed.end(), [&](const auto& f) { return f.first == name; });
    }
};

// The manifest of a saved case. A save makes it first, empty, which marks
// the folder as a save that has not finished; once every other file is on
// the disk, the whole manifest, written under a fresh name, is renamed in
// its place. A folder whose manifest is empty is a save that failed or was
// cut short, not a case.
inline constexpr char kManifestName[] = "manifest.tsv";
inline constexpr char kManifestHead[] = "qelmora5-hw05-check saved case\t1";
// No manifest is larger: one that is is not the checker's.
inline constexpr std::size_t kLargestManifest = std::size_t{64} * 1024;

// What a manifest says of its case.
struct SavedCase {
    std::filesystem::path folder;
    std::string kind;        // "plain", or the memory tool's name: "memcheck", "sanitizers"
    std::string difference;  // the kind of difference, as the report names it
    std::vector<std::string> program;
    std::vector<std::string> files;  // every file of the case but the manifest
    bool holds(const std::string& name) const { return std::find(files.begin(), files.end(), name) != files.end(); }
};

// The manifest's text.
std::string manifestText(const SavedCase& saved);

// The case saved in `folder`, when it holds a manifest of the checker's
// that names an instance.txt that is there (a regular file, not a link);
// nothing else. `why` (may be null) says why not, where the folder looks
// like a save that failed, was cut short or is not the checker's (one of
// its files without a manifest, or a manifest it cannot read): empty for a
// folder that is no save at all.
std::optional<SavedCase> readSavedCase(const std::filesystem::path& folder, std::string* why = nullptr);

// The names of the files a save of the checker's writes.
bool isSaveFileName(const std::string& name);

// The saved case that the file (its instance.txt or original.txt) belongs
// to, or nothing for any other file.
std::optional<SavedCase> savedCaseOf(const std::string& path);

}  // namespace genref::checker
