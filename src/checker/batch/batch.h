// A teacher's batch (--batch DIR): every submission in DIR compiled and run
// in a sandbox of its own on the same instances, graded by tier, several at
// a time (-j), shown in one table, written as CSV (--csv) and JSON (--json),
// each in a folder of its own under the save folder (-d), and taken from the
// last run where it has not changed. Ctrl-C stops it with what was graded
// so far written.
#pragma once

#include <string>

#include "checker/run/options.h"

namespace genref::checker::batch {

struct BatchRequest {
    std::string folder;        // --batch DIR
    std::string csvFile;       // --csv FILE, or ""
    bool sandboxed = true;     // false: --no-sandbox
    bool seedGiven = false;    // -S: else the last run's seed, where there was one
    bool memoryGiven = false;  // -m: else kDefaultMemoryMiB
};

// Each run's address space, where -m does not say: code that is not yours
// gets a bound, so that a dozen submissions at a time cannot take the
// machine's memory; a solution of the homework needs a fraction of it.
inline constexpr uint64_t kDefaultMemoryMiB = 1024;

// What --batch refuses before anything runs, in a line, or "": options that
// do not go with it.
std::string batchUsageError(const Options& options, const BatchRequest& request);

// Runs the batch; the exit status: 0 when every submission passes, 1 when
// one does not (a failure, a compile error, one not run), 2 when the batch
// cannot run (no sandbox, the folder cannot be read), was stopped by
// Ctrl-C before its end, or the checker itself failed.
int runBatch(Options options, const BatchRequest& request);

}  // namespace genref::checker::batch
