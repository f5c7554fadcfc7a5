// -M: the program under valgrind's memcheck besides its plain runs, on a
// seeded sample of the small instances; each kind of memory fault it shows
// shrunk to a small input that shows the same fault, run again, saved with
// valgrind's report and shown.
#pragma once

#include <string>
#include <vector>

#include "checker/run/difference.h"
#include "checker/run/plan.h"

namespace genref::checker {

// The instances of the sample, in the order they run: up to 30 of each
// family of small instances (none of the large ones), chosen by the seed;
// with -i, up to 240 of the files. The budget of time may end it early.
std::vector<uint64_t> memcheckSample(const Plan& plan, uint64_t seed);

// Runs the sample under memcheck and reports what it found; the exit
// status (kCheckAgrees or kCheckDiffers). `valgrind` is findValgrind()'s path.
int checkMemory(const RunContext& run, const Plan& plan);

// A difference's shrunk case under memcheck, for its report: the lines that
// say what memcheck found in it (nothing when it found nothing), and the
// files to save with it.
struct MemcheckOfCase {
    std::string lines;
    std::vector<SavedFile> files;
};
MemcheckOfCase memcheckOfCase(const RunContext& run, const std::string& text, const std::string& indent);

}  // namespace genref::checker
