// What a batch shows and writes: one line per submission with its tiers as
// columns, on lines of at most 160 characters; the same as CSV (--csv); and
// the batch with every submission's figures as JSON (--json), in the schema
// the manual documents.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "checker/batch/grade.h"

namespace genref::checker::batch {

// The CSV's first line, without its line break.
inline constexpr char kCsvHeader[] =
    "submission,compiled,warnings,mandatory,optional,bad_input,large,memory,verdict,first_difference";

// The table of the grades, in the order given (by name), its header first;
// a tier's column only where a grade has one.
std::string tableText(const std::vector<Grade>& grades);

// The grades as CSV: the header, then a line each; a field with a comma, a
// quote or a line break in quotes, its quotes doubled.
std::string csvText(const std::vector<Grade>& grades);

// The batch as a whole, for the JSON.
struct BatchFacts {
    std::string folder;   // --batch DIR
    std::string saveDir;  // where each submission's folder is
    uint64_t seed = 0;
    bool sandboxed = true;
    bool interrupted = false;
    int status = 0;
    double seconds = 0;                        // the batch's time, from its start
    std::array<uint64_t, kTiers> instances{};  // of each tier (the memory tier: its sample; 0 without -M)
    double timeLimit = 0;                      // -t
    uint64_t memoryMiB = 0;                    // -m
    int jobs = 1;
};

std::string jsonText(const BatchFacts& batch, const std::vector<Grade>& grades);

// "40 submissions: 25 pass, 12 fail, 2 compile error, 1 not run"
std::string countsLine(const std::vector<Grade>& grades);

}  // namespace genref::checker::batch
