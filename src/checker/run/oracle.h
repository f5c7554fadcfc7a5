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

// The time limit of each try of shrinking a difference of time, on an input
// the reference answers in r seconds: far above that time (kFactor times
// it, and at least a floor), so that a try over it is still a run far
// slower than it should be, but not above the run's limit. Each try that is
// over stops there instead of at the run's limit, so shrinking does not
// wait the whole limit on every try. The floor is kFirstFloor at first and
// kLowFloor once a try has passed within a tenth of that: the program then
// answers a smaller input quickly, so a try over kLowFloor is slow for its
// size, not for what the program does on any input, and each try that is
// over costs a quarter of what it did.
class TryBound {
public:
    static constexpr double kFirstFloor = 1;
    static constexpr double kLowFloor = 0.25;
    static constexpr double kFactor = 100;

    explicit TryBound(double runLimit) : runLimit_(runLimit) {}

    double seconds(double referenceSeconds) const;
    double floor() const;
    // Told of a try: whether it passed, and the program's CPU time on it
    // (negative where it did not run).
    void tried(bool passed, double cpuSeconds);
    // The floor was lowered after this many tries, when a try had passed
    // in `fastest` seconds; 0 tries: not lowered.
    int64_t loweredAfter() const { return loweredAfter_; }
    double fastest() const { return fastest_; }
    // What the tries stopped at, for the report: "each try stopped at
    // 1.00 s or 100 times the reference's time on it if more, ...".
    std::string describe() const;

private:
    double runLimit_;
    int64_t tries_ = 0;
    int64_t loweredAfter_ = 0;
    double fastest_ = 0;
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
