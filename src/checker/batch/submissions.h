// The submissions of a teacher's batch: each entry of the folder is one, a
// C source (NAME.c), a folder of C sources (every *.c in it, compiled
// together), or an executable; any other entry is listed as not run, with
// why. Each has a digest of what it is made of, by which a rerun tells a
// submission that changed from one that did not.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace genref::checker::batch {

enum class SubmissionKind {
    CSource,     // NAME.c
    CFolder,     // a folder holding *.c
    Executable,  // a file that may be run as it is
    Other,       // none of these: not run
};

struct Submission {
    std::string name;            // the entry's own name, which the table, CSV and folders use
    std::filesystem::path path;  // absolute
    SubmissionKind kind = SubmissionKind::Other;
    std::vector<std::string> sources;  // the C sources to compile, absolute, in the order of their names
    std::string notRun;                // Other: why it is no submission
    // A digest of its kind and bytes (for a folder, of the name and bytes
    // of every file in it, headers and all, at any depth), in hex; it tells
    // a change from no change, and is no defence against one made to keep
    // the digest (it is no cryptographic hash).
    std::string digest;
};

// Its kind in words: "a C source", "C sources", "an executable", "".
const char* kindWords(SubmissionKind kind);
// Its kind for scripts: "c-source", "c-folder", "executable", "other".
const char* kindName(SubmissionKind kind);

// The entries of `folder` sorted by name (byte by byte), those whose name
// begins with '.' and those that are one of `passOver` (the save folder,
// the CSV and JSON written) left out. An empty list and the reason in
// *error when the folder cannot be read.
std::vector<Submission> findSubmissions(const std::filesystem::path& folder,
                                        const std::vector<std::filesystem::path>& passOver, std::string* error);

}  // namespace genref::checker::batch
