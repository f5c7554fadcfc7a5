// Cases that reproduce. Some kinds of difference show on some runs of an
// input and not on others: a crash near the stack's end (the stack's start
// moves by a few KiB from run to run), an abort of a corrupted heap, a time
// near a bound. Such a candidate of shrinking counts as failing only when it
// fails on every one of a few runs, and the case kept is run many times
// alone; where it does not fail on every run, or fails on every run near a
// boundary that moves, the case is stepped back up, towards the input it was
// shrunk from, until it does, and past that by a margin.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checker/judge/boundary.h"
#include "checker/judge/verdict.h"
#include "checker/shrink/shrink.h"

namespace genref::checker {

// Whether a difference of this kind may show on some runs of one input and
// not on others: a crash, a time limit, another limit of the run. A wrong
// output, status or message of a run that ended is the program's answer, the
// same on every run.
bool mayVary(const Verdict& v);

// Runs of each candidate of shrinking, where the kind may vary.
inline constexpr int kRunsPerTry = 3;

// Runs of the case kept, alone.
inline constexpr int kCaseRuns = 20;

// How often the case kept showed its difference.
struct Reproduction {
    int runs = 0;    // runs of the case kept (0: not run again: a kind that does not vary)
    int failed = 0;  // of them, those that showed the difference
    // The case shrunk showed it on only this many of `runs`, and the case
    // kept is a larger one that showed it on every run; -1: the case kept is
    // the one shrunk.
    int shrunkFailed = -1;
    // Stepped up by a count: the unit, and the count of the case kept.
    std::optional<BoundaryUnit> unit;
    int64_t count = 0;
};

// How many of `runs` runs of `text`, alone, show the difference.
using RunsShowing = std::function<int(const std::string& text, int runs)>;

struct Settled {
    std::string text;
    Reproduction reproduction;
};

// The case to keep of a difference that may vary: `shrunk` where it shows
// the difference on every one of two rounds of kCaseRuns runs and the case
// one count smaller shows it on no run or on every one; else the newest of
// the inputs the shrinker went through (`steps`, newest first, the input it
// started from last) that shows it on every run, and where the two are
// whole expressions that differ in a count (terms or factors, rows,
// columns), that input cut past the range of counts in which it shows on
// some runs only, by as much again as the range is wide, since the runs
// seen are not all the runs there will be. Cuts that `admissible` refuses
// are not tried.
Settled settleCase(const std::string& shrunk, const std::vector<std::string>& steps, const RunsShowing& showing,
                   const Admissible& admissible);

}  // namespace genref::checker
