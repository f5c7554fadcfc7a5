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

    // The time limit of a try of shrinking a difference of time, on an input
    // the reference answers in `referenceSeconds`: far above that time
    // (kShrinkTryFactor times it, and at least kShrinkTrySeconds), so that a
    // try over it is still a run far slower than it should be, but not above
    // the run's limit. Each try that is over stops there instead of at the
    // run's limit, so shrinking does not wait the whole limit on every try.
    double shrinkTrySeconds(double referenceSeconds) const;
    static constexpr double kShrinkTrySeconds = 1;
    static constexpr double kShrinkTryFactor = 100;

    // Both on `text`, and the verdict.
    Trial trial(std::string_view text) const;

    // Whether the program still differs on `text` as `target` says.
    bool stillDiffers(const std::string& text, const Verdict& target) const;

    // Whether each of the batch still differs as `target` does; tried on the
    // run's workers (on one, up to the first that does), the answers the
    // same at any number of them.
    std::vector<Answer> stillDiffering(const std::vector<std::string>& batch, const Verdict& target) const;

    // How the program is started (for its runs under memcheck).
    const StartProgram& start() const { return start_; }

private:
    const Options& options_;
    StartProgram start_;
};

}  // namespace genref::checker
