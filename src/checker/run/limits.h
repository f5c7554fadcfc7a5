// How long each program the checker starts may run and how much it may use,
// and why: every figure in one place with its reason beside it. The runner
// (runner::run) only applies the limits it is given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "checker/run/options.h"
#include "runner/runner.h"

namespace genref::checker {

// The output kept of a run whose expected output is not asked for (a crash
// or a time limit, which is that whatever the reference says): room for the
// largest result of the checker's instances.
inline constexpr uint64_t kOutputNotAsked = uint64_t{32} << 20;

// A run of the program under check on an input whose expected output has
// `expectedOutput` bytes: the run's limits (-t, -m).
runner::Limits forSolution(const Options& options, uint64_t expectedOutput);

// A try of shrinking a difference of time, stopped at `seconds` of CPU time
// (TryBound::seconds): a wall-clock bound that fits that bound, so that a
// program that waits is stopped soon after it too.
runner::Limits forShrinkTry(const Options& options, double seconds);

// The idle bound (runner::Limits::idleSeconds) of runs whose caller asks
// for it, the batch of a class's submissions: a run that has had its input
// and then, for this long, neither used the CPU nor wrote anything waits
// (it sleeps, stops itself, reads a terminal) and is ended as waiting, so
// that a submission that sleeps costs seconds a run, not the wall-clock
// bound (20 s and more). A solution computes from its first byte read to
// its last byte written, and a busy machine slows it without leaving it
// still for seconds. A single program's check keeps the wall-clock bound
// alone: its student may want to see it wait.
inline constexpr double kIdleSeconds = 3;
// `limits` with that bound: e.g. withIdleBound(forSolution(options, n)).
runner::Limits withIdleBound(runner::Limits limits);

// A run under valgrind's memcheck (-M), and of the sanitizer build (-A).
runner::Limits forMemcheck(const Options& options);
runner::Limits forSanitizers(const Options& options);

// A run of the -r reference program, under -t.
runner::Limits forReference(const Options& options);

// The compiler, building a C source given as the program.
runner::Limits forCompiler();

// The compiler, building a submission of a teacher's batch (--batch): a
// source that is not the user's, which may be made to keep the compiler
// busy or make it grow.
runner::Limits forSubmissionCompiler();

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
    double runLimit() const { return runLimit_; }
    // Told of a try: whether it passed, and the program's CPU time on it
    // (negative where it did not run).
    void tried(bool passed, double cpuSeconds);
    // The floor was lowered after this many tries, when a try had passed
    // in `fastest` seconds; 0 tries: not lowered.
    int64_t loweredAfter() const { return loweredAfter_; }
    double fastest() const { return fastest_; }

private:
    double runLimit_;
    int64_t tries_ = 0;
    int64_t loweredAfter_ = 0;
    double fastest_ = 0;
};

// The first bound of a run on a small input, for a program that never
// ends on one: it is stopped at this much CPU time rather than at the run's
// limit (-t), and reported within seconds. A small input has at most
// kSmallInput bytes and the reference answers it within kSmallReference;
// the bound is kFloor, or kFactor times the slowest run of a small input
// that has ended so far if more, never above -t, so that a run stopped
// there is far slower than every other small one. It counts as over the
// time limit only where kKnown small runs had ended by then, and the bound
// it had is still kFactor times the slowest of them; otherwise the input is
// run again under the bound as it is then, or with the whole limit where
// too few small runs are known. Safe from any thread.
class FirstBound {
public:
    static constexpr std::size_t kSmallInput = 4096;
    static constexpr double kSmallReference = 0.001;
    static constexpr double kFloor = 1;
    static constexpr double kFactor = 1000;
    static constexpr uint64_t kKnown = 8;

    explicit FirstBound(double runLimit) : runLimit_(runLimit) {}

    // Whether a run of this input has the first bound, and what it is now.
    bool applies(std::size_t inputBytes, double referenceSeconds) const {
        return inputBytes <= kSmallInput && referenceSeconds <= kSmallReference;
    }
    double seconds() const;
    // Told of a run of a small input that ended by itself.
    void ended(double cpuSeconds);
    // Whether enough small runs have ended to tell a slow one.
    bool known() const { return ended_.load() >= kKnown; }
    // Whether a run stopped at `bound` is over the time limit without a run
    // with the whole limit: enough are known, and it is still kFactor times
    // the slowest of them.
    bool settles(double bound) const;

private:
    double runLimit_;
    std::atomic<uint64_t> ended_{0};
    std::atomic<double> slowest_{0};
};

}  // namespace genref::checker
