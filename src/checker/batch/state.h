// The record a batch keeps in its save folder (.batch-state): the seed, a
// key of the checker and the options it grades with, and each submission's
// grade as it is done, one line each, so that a rerun with the same checker,
// options and seed takes the grade of a submission that has not changed
// instead of grading it again, and a batch that was stopped goes on where it
// stopped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "checker/batch/grade.h"

namespace genref::checker::batch {

class BatchState {
public:
    // What the save folder holds; nothing where there is no record, or one
    // this program cannot read.
    explicit BatchState(const std::filesystem::path& saveDir);
    BatchState(const BatchState&) = delete;
    BatchState& operator=(const BatchState&) = delete;

    // The seed the record was written with.
    std::optional<uint64_t> seed() const { return seed_; }

    // The grade recorded for the submission under this key and seed, when
    // its digest is the same; else null.
    const Grade* reusable(const std::string& key, uint64_t seed, const std::string& name,
                          const std::string& digest) const;

    // Records under this key and seed from now on: the record goes on where
    // it was written with them, else it begins anew. "" or why it cannot be
    // written.
    std::string begin(const std::string& key, uint64_t seed);

    // Adds a grade to the record, at once, from any thread. "" or why not.
    std::string record(const Grade& grade);

    // The record's file in the save folder.
    static std::filesystem::path fileIn(const std::filesystem::path& saveDir);

private:
    std::filesystem::path file_;
    std::optional<uint64_t> seed_;
    std::string key_;
    std::map<std::string, Grade> grades_;
    std::mutex lock_;
};

// A key of the checker and of what the options grade with (the checker's
// own program file, -n -f -o -t -m -T -M -r, $CC and $CFLAGS, the sandbox):
// a rerun with another of them grades every submission again.
std::string gradingKey(const Options& options, bool sandboxed);

}  // namespace genref::checker::batch
