/*
 * Turns a saved case into manifest text and back, and decides whether a folder or an input file
 * belongs to such a case. The writer and the reader share one format: a fixed head line, then a
 * line per key with tab-separated fields, the last line ending in a newline too. A change on one
 * side needs the same change on the other. Reading goes from what lstat says of the manifest to
 * its text and then to instance.txt, and the first check that fails ends it with no case.
 */
#include "checker/run/saved.h"

#include <sys/stat.h>

#include <iterator>
#include <string_view>

#include "checker/run/files.h"

namespace genref::checker {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveFileNames[] = {
    "instance.txt",  "original.txt", "expected.out", "expected.err", "expected.status", "actual.out",     "actual.err",
    "actual.status", "report.txt",   "memcheck.xml", "memcheck.txt", "sanitizers.log",  "sanitizers.txt", kManifestName,
};

constexpr const char* kCaseKinds[] = {"plain", "memcheck", "sanitizers"};

bool isRegularFile(const fs::path& path) {
    // lstat does not follow a symbolic link, so a link to a regular file does not count as one.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The fields of a line, split at its tabs, each read back.
std::vector<std::string> fieldsOf(std::string_view line) {
    // Splitting comes before fromTsvField, so a tab that decoding yields cannot split a field.
    // "kind\tplain" gives {"kind", "plain"}, and an empty line gives one empty field, so the
    // result has at least one element.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(fromTsvField(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// A folder without a manifest that holds instance.txt and another of the
// files a save writes: a save of an older checker's, or a copy of one.
bool looksLikeAnUnfinishedSave(const fs::path& folder) {
    if (!isRegularFile(folder / "instance.txt")) return false;
    for (const char* name : kSaveFileNames) {
        if (std::string_view(name) != "instance.txt" && isRegularFile(folder / name)) return true;
    }
    return false;
}

}  // namespace

bool isSaveFileName(const std::string& name) {
    return std::find(std::begin(kSaveFileNames), std::end(kSaveFileNames), name) != std::end(kSaveFileNames);
}

std::string manifestText(const SavedCase& saved) {
    // Each line a key and its fields, appended piece by piece.
    std::string text = kManifestHead;
    // The newline goes before the key because the head has none of its own; the one appended after
    // the last call closes the final line.
    const auto line = [&text](const char* key, const std::vector<std::string>& fields) {
        text += '\n';
        text += key;
        for (const std::string& field : fields) {
            text += '\t';
            text += tsvField(field);
        }
    };
    line("kind", {saved.kind});
    line("difference", {saved.difference});
    line("program", saved.program);
    for (const std::string& file : saved.files) line("file", {file});
    text += '\n';
    return text;
}

std::optional<SavedCase> readSavedCase(const fs::path& folder, std::string* why) {
    std::string ignored;
    // A caller that passes null still gives the code below a string to write to.
    std::string& said = why != nullptr ? *why : ignored;
    said.clear();
    const fs::path manifest = folder / kManifestName;
    struct stat info {};
    if (::lstat(manifest.c_str(), &info) != 0) {
        if (looksLikeAnUnfinishedSave(folder)) {
            said = "the files of a save without a manifest (of an older checker, or not the checker's): no case";
        }
        return std::nullopt;
    }
    const std::string notOurs = "its " + std::string(kManifestName) + " is not the checker's";
    if (!S_ISREG(info.st_mode)) {
        said = notOurs + " (it is " + kindOfFile(info.st_mode) + ")";
        return std::nullopt;
    }
    if (info.st_size == 0) {
        said = "a save that did not finish (it failed or was cut short): no case";
        return std::nullopt;
    }
    std::string text;
    std::string unread;
    if (!readInput(manifest.string(), &text, &unread, kLargestManifest)) {
        said = "cannot read its " + std::string(kManifestName) + ": " + unread;
        return std::nullopt;
    }
    SavedCase saved;
    saved.folder = folder;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Leaves start short of the text's size, which the check after the loop takes as a
        // refusal.
        if (end == std::string::npos) break;  // a manifest ends in a newline
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (first) {
            if (line != kManifestHead) break;
            first = false;
            continue;
        }
        std::vector<std::string> fields = fieldsOf(line);
        const std::string key = fields.front();
        fields.erase(fields.begin());
        // A key that is unknown or has the wrong number of fields is passed over. A "kind" with
        // two fields thus leaves saved.kind empty, which matches none of kCaseKinds, and the
        // manifest is refused below.
        if (key == "kind" && fields.size() == 1) saved.kind = fields[0];
        if (key == "difference" && fields.size() == 1) saved.difference = fields[0];
        if (key == "program") saved.program = fields;
        if (key == "file" && fields.size() == 1) saved.files.push_back(fields[0]);
    }
    // Still true when the head line did not match or no whole line was found.
    if (first || start != text.size() ||
        std::find(std::begin(kCaseKinds), std::end(kCaseKinds), saved.kind) == std::end(kCaseKinds) ||
        !saved.holds("instance.txt")) {
        said = notOurs;
        return std::nullopt;
    }
    if (!isRegularFile(folder / "instance.txt")) {
        said = "its instance.txt is missing, or not a file";
        return std::nullopt;
    }
    return saved;
}

std::optional<SavedCase> savedCaseOf(const std::string& path) {
    const fs::path p(path);
    const std::string name = p.filename().string();
    if (name != "instance.txt" && name != "original.txt") return std::nullopt;
    // A bare "instance.txt" has an empty parent path, which stands for the current folder.
    std::optional<SavedCase> saved = readSavedCase(p.parent_path().empty() ? fs::path(".") : p.parent_path());
    // Matters for original.txt: readSavedCase has already required instance.txt to be listed.
    if (saved && !saved->holds(name)) return std::nullopt;
    return saved;
}

}  // namespace genref::checker
