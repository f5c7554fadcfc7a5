// One difference, from its first instance to what the user sees: shrunk to
// a small input that differs the same way, run again, saved and shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "checker/judge/cause.h"
#include "checker/judge/memcheck.h"
#include "checker/run/check.h"
#include "checker/run/oracle.h"
#include "checker/run/results.h"
#include "checker/run/store.h"
#include "checker/shrink/shrink.h"

namespace genref::checker {

// What the end of a run works with.
struct RunContext {
    const Options& options;
    const Oracle& oracle;
    Store& store;
    bool progress = false;  // a progress line on standard error
};

// The candidates that shrinking `text` may try: an input within the
// homework's rules shrinks to one within them, and a valid input to a valid
// one (a bad one to a bad one), so that a crash on a valid input is not
// shown as a crash on a bad one.
Admissible admissibleLike(const std::string& text);

// The difference's input shrunk as far as -T allows (the line that says so
// printed), or as it was.
std::string shrinkDifference(const RunContext& run, const KindOfDifference& d);

// The files saved for a difference.
std::vector<SavedFile> savedFiles(const KindOfDifference& d, const std::string& text, const Trial& t, const Verdict& v,
                                  const std::string& reportText);

// What came of one difference at the end of a run, for --json.
struct HandledDifference {
    const KindOfDifference* difference = nullptr;
    Verdict verdict;  // of the shrunk case
    std::size_t shrunkBytes = 0;
    std::optional<Cause> cause;
    Saved saved;
    std::vector<MemoryFinding> memory;  // -M, -A: what the tools found in the shrunk case
};

// Shrinks the difference, runs the shrunk case again, saves it (in the
// `kind` folder with -k) and prints it under `heading`. A case run again
// from the folder it was saved in (-i) that shrinks no further is not saved
// a second time.
HandledDifference handleDifference(const RunContext& run, const KindOfDifference& d, const std::string& heading,
                                   const std::string& kind);

}  // namespace genref::checker
