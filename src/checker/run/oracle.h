// The reference and the program on one input, and whether a run differs
// from the reference in the same way as another: what the whole run judges
// each instance by, and what shrinking asks of each candidate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/judge/verdict.h"
#include "checker/reference/reference.h"
#include "checker/run/check.h"
#include "checker/run/limits.h"
#include "checker/shrink/shrink.h"
#include "runner/runner.h"

namespace genref::checker {

// The reference's answer to one input, the program's run on it, and the
// verdict on the two.
struct Trial {
    Expected expected;
    runner::Outcome actual;
    Verdict verdict;
};

class Oracle {
public:
    Oracle(const Options& options, StartProgram start) : options_(options), start_(std::move(start)) {}

    // The reference's answer: in this process, or by the -r program (an
    // answer skipped when that does not end normally).
    Expected expect(std::string_view text) const;

    // The program on `text`, its output kept up to a little more than the
    // reference's `expectedOutput` bytes: room to see that it is longer than
    // it should be, not more. `seconds` is its time limit; 0 for the run's (-t).
    // Without -m's limit when `memoryLimit` is false.
    runner::Outcome runProgram(std::string_view text, uint64_t expectedOutput, double seconds = 0,
                               bool memoryLimit = true) const;

    // Both on `text`, and the verdict.
    Trial trial(std::string_view text) const;

    // Whether the program still differs on `text` as `target` says; a
    // difference of time tried under `bound`. The program's CPU time goes
    // to `cpuSeconds`, untouched where it did not run.
    bool stillDiffers(const std::string& text, const Verdict& target, const TryBound& bound, double* cpuSeconds) const;

    // Whether each of the batch still differs as `target` does; tried on the
    // run's workers (on one, up to the first that does), the answers the
    // same at any number of them. A difference of time is tried under
    // `bound` as it stands at the start of the batch, and the bound is told
    // of the tries that passed at its end. None: the run's limit.
    std::vector<Answer> stillDiffering(const std::vector<std::string>& batch, const Verdict& target,
                                       TryBound* bound = nullptr) const;

    // How the program is started (for its runs under memcheck).
    const StartProgram& start() const { return start_; }

private:
    const Options& options_;
    StartProgram start_;
};

}  // namespace genref::checker
