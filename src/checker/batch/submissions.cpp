/*
 * Turns a batch folder into a sorted list of submissions, each given either a kind, its sources
 * and a digest, or the reason it is not run. findSubmissions lists the folder's direct entries,
 * drops dot names and passed-over paths, and hands the rest to classify, which decides by file
 * type, name and execute permission and digests the contents through fileDigest or folderDigest.
 * Nothing is compiled or run here.
 */
#include "checker/batch/submissions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "checker/run/files.h"
#include "checker/shrink/tried.h"

namespace genref::checker::batch {

namespace fs = std::filesystem;

namespace {

// A bare ".c" does not count: at least one character must come before the suffix.
bool endsWithC(const std::string& name) { return name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0; }

std::string hex(const shrinking::Digest& d) {
    char text[40];
    // Sixteen digits for each half, padded with zeros, give a fixed 32 characters, so the buffer
    // has room for the closing null.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(d.high),
                  static_cast<unsigned long long>(d.low));
    return text;
}

// The digest of a file's bytes, in hex; "unreadable" for one that cannot
// be read (which then digests alike until it can).
std::string fileDigest(const fs::path& path) {
    bool ok = false;
    const std::string bytes = readFile(path.string(), &ok);
    return ok ? hex(shrinking::digestOf(bytes)) : "unreadable";
}

// The digest of a folder: of each file's path below it, size and digest,
// in the order of their paths.
std::string folderDigest(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path());
    }
    // Directory iteration has no fixed order; unsorted, the same folder could digest differently
    // from one run to the next.
    std::sort(files.begin(), files.end());
    std::string listing = "folder\n";
    for (const fs::path& f : files) {
        // A path cannot contain a null byte, so it marks where the path ends and the digest
        // begins. Renaming a file changes the folder's digest just as editing it does.
        listing += f.lexically_relative(folder).string() + '\0' + fileDigest(f) + '\n';
    }
    return hex(shrinking::digestOf(listing));
}

Submission classify(const fs::path& entry) {
    Submission s;
    s.name = entry.filename().string();
    s.path = entry;
    std::error_code error;
    const fs::file_status status = fs::status(entry, error);
    if (error) {
        s.notRun = "cannot be read: " + error.message();
        return s;
    }
    if (fs::is_directory(status)) {
        for (const fs::directory_entry& e : fs::directory_iterator(entry, error)) {
            const std::string name = e.path().filename().string();
            if (name[0] != '.' && endsWithC(name) && e.is_regular_file(error)) s.sources.push_back(e.path().string());
        }
        std::sort(s.sources.begin(), s.sources.end());
        if (s.sources.empty()) {
            s.notRun = "a folder without C sources (*.c)";
            return s;
        }
        s.kind = SubmissionKind::CFolder;
        // Covers headers and subfolders too, though only the *.c files directly inside become
        // sources.
        s.digest = folderDigest(entry);
        return s;
    }
    if (!fs::is_regular_file(status)) {
        s.notRun = "not a C source, a folder of C sources or an executable";
        return s;
    }
    // Tested before the execute permission, so a NAME.c with that bit set still counts as a
    // source.
    if (endsWithC(s.name)) {
        s.kind = SubmissionKind::CSource;
        s.sources = {entry.string()};
        // The prefix keeps a source and an executable with the same bytes apart.
        s.digest = "c " + fileDigest(entry);
        return s;
    }
    if (access(entry.c_str(), X_OK) == 0) {
        s.kind = SubmissionKind::Executable;
        s.digest = "executable " + fileDigest(entry);
        return s;
    }
    s.notRun = "not a C source (NAME.c), a folder of C sources or an executable";
    return s;
}

}  // namespace

const char* kindWords(SubmissionKind kind) {
    switch (kind) {
        case SubmissionKind::CSource: return "a C source";
        case SubmissionKind::CFolder: return "C sources";
        case SubmissionKind::Executable: return "an executable";
        case SubmissionKind::Other: break;
    }
    return "";
}

const char* kindName(SubmissionKind kind) {
    switch (kind) {
        case SubmissionKind::CSource: return "c-source";
        case SubmissionKind::CFolder: return "c-folder";
        case SubmissionKind::Executable: return "executable";
        case SubmissionKind::Other: break;
    }
    return "other";
}

std::vector<Submission> findSubmissions(const fs::path& folder, const std::vector<fs::path>& passOver,
                                        std::string* error) {
    std::error_code ec;
    const fs::path root = fs::absolute(folder, ec).lexically_normal();
    std::vector<fs::path> skip;
    for (const fs::path& p : passOver) {
        // weakly_canonical accepts a path that does not exist yet, such as an output still to be
        // written, and resolves links and "..", so both sides of the comparison below have the
        // same form.
        const fs::path canonical = fs::weakly_canonical(p, ec);
        if (!ec) skip.push_back(canonical);
    }
    std::vector<fs::path> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) entries.push_back(e.path());
    if (ec) {
        *error = "cannot read the folder " + folder.string() + ": " + ec.message();
        return {};
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    std::vector<Submission> out;
    for (const fs::path& e : entries) {
        if (e.filename().string()[0] == '.') continue;
        // An entry that cannot be resolved is kept, so that classify can report on it instead of
        // it vanishing from the list.
        const fs::path canonical = fs::weakly_canonical(e, ec);
        if (!ec && std::find(skip.begin(), skip.end(), canonical) != skip.end()) continue;
        out.push_back(classify(e));
    }
    return out;
}

}  // namespace genref::checker::batch
