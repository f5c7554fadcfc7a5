// Where a run keeps what it found: the folder of each difference (by default
// a new one in compare-failures/, named for the time of the run), and the
// instances written out with -x. Every folder is one the run made itself,
// and every file in it is made anew there, so that no two runs share a
// folder and nothing planted in one takes a write elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checker/reference/reference.h"
#include "checker/run/files.h"
#include "checker/run/saved.h"

namespace genref::checker {

struct Finding;
struct Options;

// The local time as a folder's name: 20261219-031500.
std::string timeStamp();

class Store {
public:
    // `saveDir` is -d (empty for a new folder in `root`, named from
    // `stamp`, by default the time of the first save); with `perKind` (-k)
    // each save goes to a folder of its own in it. Where -d names something
    // that is there already, the run's folder is the next free name beside
    // it (DIR-2, DIR-3, ...).
    Store(std::string saveDir, bool perKind, std::filesystem::path root = "compare-failures", std::string stamp = "")
        : saveDir_(std::move(saveDir)), perKind_(perKind), root_(std::move(root)), stamp_(std::move(stamp)) {}

    // Saves the files of a case (`saved` says what the manifest says of it)
    // in the run's folder (in a new folder `kind` in it with -k): each file
    // made and synced, then the manifest, so that a save that fails or is
    // cut short is no case. Each save stands on its own: one that failed
    // does not keep a later one from trying again.
    Saved save(const std::string& kind, const std::vector<SavedFile>& files, const SavedCase& saved);

    // Saves a finding's files (savedFiles) in its folder; not a case run
    // again from the folder it was saved in (-i) without -d, whose files it
    // would write again as they are (the same instance, the same difference
    // and the same outputs), which is there already.
    Saved save(const Finding& finding, const Options& options);

private:
    // The run's folder, made the first time: a name that no other run has,
    // since a folder is made only where nothing was (the time, then -2, -3 ...).
    bool runFolder(Saved* s);

    std::string saveDir_;
    bool perKind_;
    std::filesystem::path root_;
    std::string stamp_;
    OwnFolder run_;         // the run's folder once made
    bool runUsed_ = false;  // without -k: a case saved in it already
};

// -x: each instance as NNNN.in with the reference's NNNN.out, .err and
// .status, and index.tsv listing them. Called from every worker.
class Export {
public:
    Export(std::string dir, uint64_t instances);
    // Makes the folder, or takes one that is there and empty: claimed by
    // its index.tsv, made empty at once and only where there is none, so
    // that two runs never export into one folder. False and the message in
    // *error when it cannot.
    bool prepare(std::string* error);
    // Writes instance k; an empty string, else what could not be written.
    std::string write(uint64_t k, std::string_view text, const Expected& e, const std::string& source,
                      const std::string& label);
    // index.tsv, in the order of the instances, in place of the empty one.
    std::string finish();
    const std::string& dir() const { return dir_; }
    // The bytes of the instances and outputs written so far.
    uint64_t bytes() const { return bytes_; }

private:
    std::string name(uint64_t k) const;

    std::string dir_;
    std::size_t width_;
    OwnFolder folder_;
    std::mutex lock_;
    std::map<uint64_t, std::string> rows_;
    uint64_t bytes_ = 0;
};

}  // namespace genref::checker
