// The ways the checker looks at a program on an input, each a probe: a plain
// run judged against the reference, a run under valgrind's memcheck (-M),
// and a run of the sanitizer build of a C source (-A). A probe runs the
// program on a text and says whether two of its runs show the same kind of
// difference, so that finding a difference, shrinking it and investigating
// its case are one path whatever probe saw it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/judge/memcheck.h"
#include "checker/judge/verdict.h"
#include "checker/reference/reference.h"
#include "checker/run/limits.h"
#include "checker/run/options.h"
#include "runner/runner.h"

namespace genref::checker {

// What a memory tool found in one run.
struct ToolReport {
    std::vector<MemoryFault> faults;  // in order of seriousness
    std::string report;               // the tool's own report
    std::string readable;             // each fault in a few lines, and the tool's notes
    bool finished = true;             // false: its limit stopped the run, or it wrote no whole report
    bool reachable = false;           // memcheck: blocks still reachable at the end
};

// What a probe saw of one run of the program.
struct Observation {
    Expected expected;        // the plain probe: the reference's answer
    runner::Outcome outcome;  // the program's run
    Verdict verdict;          // the plain probe: how the run differs from the reference's answer
    ToolReport tool;          // the memory tools: what they found
    bool ran = true;          // false: the program did not run (the reference had no answer, or no program)
    // The plain probe: the run of a small input was stopped at its first
    // bound, this much CPU time, short of the run's limit (FirstBound).
    double stoppedAt = 0;
};

// A kind of difference, as the report names it and orders it: by rank, then
// by the first instance that showed it.
struct Kind {
    std::string name;
    int rank = 0;
};

// What a run is for.
enum class Purpose {
    Sample,  // an instance of the run, or of the memory tools' sample
    Try,     // a candidate of shrinking, judged against the difference to keep
    Case,    // the case kept, run alone and as thoroughly as the probe can
};

struct RunFor {
    Purpose purpose = Purpose::Sample;
    const Observation* target = nullptr;  // Try: the difference to keep
    const TryBound* bound = nullptr;      // Try of a difference of time: the bound of the tries
    bool memoryLimit = true;              // false: without -m's limit, to tell whether the run hit it
};

// How the report speaks of a probe.
struct ProbeWords {
    const char* name;          // "" for the plain run; "memcheck", "sanitizers": the figures, --json, folders
    const char* under;         // "memcheck", "the sanitizers": "Under memcheck, ..."
    const char* reportFile;    // the tool's own report, saved with a case
    const char* readableFile;  // the same in a few lines a fault
    const char* limit;         // its limit of time, in words
};

class Probe {
public:
    Probe() = default;
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    virtual ~Probe() = default;

    virtual const ProbeWords& words() const = 0;
    // Whether it can run at all; false after saying why not, in words.
    virtual bool ready(std::string* why) const = 0;
    // The program on `text`, from any thread.
    virtual Observation run(std::string_view text, const RunFor& how) const = 0;
    // Whether `o` shows the difference that `target` shows, as shrinking
    // must keep it.
    virtual bool sameKind(const Observation& target, const Observation& o) const = 0;
    // The kind of difference `o` shows; none when it agrees.
    virtual std::optional<Kind> kindOf(const Observation& o) const = 0;
    // The program as this probe starts it, its words, for the command that
    // reproduces a case.
    virtual std::vector<std::string> command() const = 0;
};

// The plain run: the reference's answer, and the program's run judged
// against it.
class PlainProbe final : public Probe {
public:
    PlainProbe(const Options& options, StartProgram start)
        : options_(options), start_(std::move(start)), first_(options.seconds) {}

    const ProbeWords& words() const override;
    bool ready(std::string* /*why*/) const override { return true; }
    // Sample and Case: both, and the verdict (only the reference without a
    // program, as for -x alone); a small input under its first bound
    // (FirstBound), run again with the whole limit where that bound does not
    // settle it. Try: a crash or a time limit is that
    // whatever the reference says, so a crash is not asked of it, and a
    // difference of time is tried under the bound.
    Observation run(std::string_view text, const RunFor& how) const override;
    bool sameKind(const Observation& target, const Observation& o) const override;
    std::optional<Kind> kindOf(const Observation& o) const override;
    std::vector<std::string> command() const override { return options_.program; }

    // The reference's answer: in this process, or by the -r program (an
    // answer skipped when that does not end normally).
    Expected expect(std::string_view text) const;

    // How programs are started (the memory tools start theirs so too).
    const StartProgram& start() const { return start_; }

private:
    runner::Outcome runProgram(std::string_view text, const runner::Limits& limits) const;

    const Options& options_;
    StartProgram start_;
    // The runs of small inputs so far, for the bound of the next.
    mutable FirstBound first_;
};

}  // namespace genref::checker
