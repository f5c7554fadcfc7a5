#include "checker/run/limits.h"

#include <algorithm>

#include "checker/reference/reference.h"

namespace genref::checker {

namespace {

constexpr double kReferenceLeastSeconds = 10;

// A program that waits (sleeps, reads a terminal, stops itself) uses no CPU
// time, so a run is also bounded by the wall clock: three times its CPU
// time, or that and 20 s, whichever is longer, so wide that a busy machine,
// which slows a program that computes, does not reach it.
double wallFor(double cpuSeconds) { return std::max(3 * cpuSeconds, cpuSeconds + 20); }

// What every run of the program shares, whatever it is run for.
runner::Limits programLimits(double cpuSeconds) {
    runner::Limits l;
    // CPU time, not wall-clock time: a busy machine does not make a fast
    // program late.
    l.seconds = cpuSeconds;
    l.wallSeconds = wallFor(cpuSeconds);
    // The reference writes one line to standard error at most: a megabyte
    // shows any message, and how a flood of them begins.
    l.errorCap = uint64_t{1} << 20;
    // A solution writes no file: one that does is stopped before it fills
    // the disk.
    l.fileBytes = uint64_t{64} << 20;
    // A solution starts no process: one that forks without end is stopped
    // long before it troubles the machine.
    l.processes = 256;
    // A solution opens no file: it has its three streams. 1024 descriptors,
    // the soft limit most systems give a user's programs, as the homework's
    // machine would: a program that opens files without closing them fails
    // here where it would fail there, even where the checker itself may
    // have many more (a container's limit of a million, say), and a correct
    // one never comes near it.
    l.openFiles = 1024;
    return l;
}

}  // namespace

runner::Limits forSolution(const Options& options, uint64_t expectedOutput) {
    runner::Limits l = programLimits(options.seconds);  // -t
    l.memoryBytes = options.memoryMiB << 20;            // -m; 0: none
    // Room to see that it writes more than it should, not more.
    l.outputCap = 2 * expectedOutput + (uint64_t{1} << 20);
    return l;
}

runner::Limits forShrinkTry(const Options& options, double seconds) {
    runner::Limits l = forSolution(options, kOutputNotAsked);
    l.seconds = seconds;
    // A try that waits is stopped a few seconds after its bound too, not 20
    // s after it: eight tries run beside each other, and a shrink of a
    // program that waits would take minutes. Three times the bound, or it
    // and 5 s, is still far beyond what a busy machine adds to a try that
    // computes.
    l.wallSeconds = std::min(l.wallSeconds, std::max(3 * seconds, seconds + 5));
    return l;
}

runner::Limits withIdleBound(runner::Limits limits) {
    limits.idleSeconds = kIdleSeconds;
    return limits;
}

runner::Limits forMemcheck(const Options& options) {
    // memcheck runs a program some 20 to 50 times slower, and valgrind
    // itself takes a few seconds to start.
    runner::Limits l = programLimits(options.seconds * 50 + 5);
    // valgrind's own memory beside the program's, under -m. (Its report is
    // a file, which the 64 MiB of any file bounds too.)
    l.memoryBytes = options.memoryMiB == 0 ? 0 : (options.memoryMiB + 200) << 20;
    // Its output is compared with nothing: room enough not to stop a run
    // that writes a big result.
    l.outputCap = uint64_t{64} << 20;
    return l;
}

runner::Limits forSanitizers(const Options& options) {
    // The sanitizer build runs some 2 to 3 times slower than a plain one.
    runner::Limits l = programLimits(options.seconds * 3);
    // No -m: AddressSanitizer reserves terabytes of address space for its
    // shadow memory.
    l.memoryBytes = 0;
    // As under memcheck: compared with nothing.
    l.outputCap = uint64_t{64} << 20;
    return l;
}

runner::Limits forReference(const Options& options) {
    // A reference program (-r) is held to the limit of the program it is the
    // standard for (-t): an answer it takes longer to give is none a program
    // could be asked to match within -t. At least 10 s, the default -t, so
    // that a -t tightened for a fast solution does not make a slower build
    // of the reference (one for a debugger, say) skip instances.
    runner::Limits l = programLimits(std::max(options.seconds, kReferenceLeastSeconds));
    // As much as the in-process reference gives.
    l.outputCap = kInProcessOutputLimit;
    return l;
}

runner::Limits forCompiler() {
    runner::Limits l;
    // Only a compiler that hangs reaches them: a solution compiles in
    // seconds.
    l.seconds = 600;
    l.wallSeconds = wallFor(l.seconds);
    // Its warnings, however many, and the program it writes.
    l.outputCap = uint64_t{64} << 20;
    l.errorCap = uint64_t{1} << 20;
    l.fileBytes = uint64_t{64} << 20;
    // The compiler's own passes, each a process.
    l.processes = 256;
    return l;
}

runner::Limits forSubmissionCompiler() {
    runner::Limits l = forCompiler();
    // A homework compiles in a second or two; a source made to keep the
    // compiler busy (macros that expand without end) costs a minute at most.
    l.seconds = 60;
    l.wallSeconds = wallFor(l.seconds);
    // Each of the compiler's passes needs some hundred MiB for a homework;
    // one made to grow without end is stopped long before it troubles a
    // machine that compiles a dozen at a time.
    l.memoryBytes = uint64_t{2} << 30;
    return l;
}

double TryBound::floor() const { return std::min(runLimit_, loweredAfter_ > 0 ? kLowFloor : kFirstFloor); }

double TryBound::seconds(double referenceSeconds) const {
    return std::min(runLimit_, std::max(floor(), kFactor * referenceSeconds));
}

void TryBound::tried(bool passed, double cpuSeconds) {
    ++tries_;
    if (loweredAfter_ == 0 && passed && cpuSeconds >= 0 && cpuSeconds <= kLowFloor / 10) {
        loweredAfter_ = tries_;
        fastest_ = cpuSeconds;
    }
}

double FirstBound::seconds() const { return std::min(runLimit_, std::max(kFloor, kFactor * slowest_.load())); }

void FirstBound::ended(double cpuSeconds) {
    double slowest = slowest_.load();
    while (cpuSeconds > slowest && !slowest_.compare_exchange_weak(slowest, cpuSeconds)) {
    }
    ended_.fetch_add(1);
}

bool FirstBound::settles(double bound) const { return known() && bound >= kFactor * slowest_.load(); }

}  // namespace genref::checker
