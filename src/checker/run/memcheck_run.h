// -M and -A: the program under valgrind's memcheck, and the sanitizer build
// of a C source, besides the plain runs, on a seeded sample of the instances;
// each kind of memory fault a tool shows shrunk to a small input that shows
// the same fault, run again, saved with the tool's report and shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checker/judge/memcheck.h"
#include "checker/run/difference.h"
#include "checker/run/plan.h"
#include "checker/run/store.h"

namespace genref::checker {

// The instances of the sample, in the order they run: up to 30 of each
// family of small instances, chosen by the seed, then up to 3 medium ones
// (4 to 160 KiB) of every family that has them, sizes and long included;
// none larger. With -i, up to 240 of the files (none larger either). The
// budget of time may end it early. `jobs` generates the fixed families'
// instances at a time to find their sizes.
std::vector<uint64_t> memcheckSample(const Plan& plan, uint64_t seed, int jobs);

// A kind of fault the sample showed under one tool, as --json gives it.
struct MemoryDifference {
    MemoryFinding finding;   // of the shrunk case
    uint64_t instances = 0;  // sampled instances that showed it first
    std::string firstLabel;
    std::size_t shrunkBytes = 0;
    Saved saved;
};

// What one tool did with the sample.
struct MemoryToolResult {
    std::string tool;  // "memcheck" or "sanitizers"
    uint64_t planned = 0;
    uint64_t run = 0;
    uint64_t unfinished = 0;  // stopped by its limit, or no whole report
    uint64_t reachable = 0;   // memcheck: runs that ended with blocks still reachable
    bool budgetReached = false;
    double medianSeconds = 0;
    uint64_t medianMemory = 0;
    std::vector<MemoryDifference> differences;
};

// Runs the sample under each tool the options ask for (-M, -A) and reports
// what they found; the exit status (kCheckAgrees or kCheckDiffers) and, for
// --json, each tool's results.
int checkMemory(const RunContext& run, const Plan& plan, std::vector<MemoryToolResult>* results);

// A difference's shrunk case under each tool, for its report: the lines that
// say what they found in it (nothing when they found nothing), the files to
// save with it, and the first fault of each, for --json.
struct MemcheckOfCase {
    std::string lines;
    std::vector<SavedFile> files;
    std::vector<MemoryFinding> findings;
};
MemcheckOfCase memcheckOfCase(const RunContext& run, const std::string& text, const std::string& indent);

}  // namespace genref::checker
