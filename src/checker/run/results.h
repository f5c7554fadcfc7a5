// What the instances of a run gave, gathered as the workers finish them: the
// counts, each kind of difference with its first instance, and the figures
// of time and memory. It keeps nothing of an instance that agrees but its
// figures, so it grows with the instances run, not with the plan.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "checker/judge/memcheck.h"
#include "checker/judge/verdict.h"
#include "checker/run/scheduler.h"
#include "common/messages.h"

namespace genref::checker {

// What one instance gave.
struct InstanceResult {
    bool skipped = false;
    std::string skipReason;           // skipped, or the program could not be started
    Verdict verdict;                  // the plain run: against the reference
    std::string kind;                 // the kind of difference it shows (Probe::kindOf); "" when it agrees
    int rank = 0;                     // of the kind: kinds are reported by rank, then by their first instance
    std::vector<MemoryFault> faults;  // a memory tool: what it found
    bool unfinished = false;          // a memory tool: its limit stopped the run, or no whole report
    bool reachable = false;           // memcheck: blocks still reachable at the end
    std::string label;
    const char* family = "";  // the family's name, or "file"
    std::string savedCase;    // the saved difference it was read from (-i), or ""
    // An input outside the homework's rules (the strict tier, or an own
    // input that breaks them): a correct solution need not agree on it.
    bool outsideRules = false;
    double seconds = 0;  // the program's wall time
    uint64_t memory = 0;
    double referenceSeconds = 0;
    uint64_t referenceMemory = 0;
};

// One kind of difference (its name, within the homework's rules or outside
// them): how many instances differ so, and the first of them with its input.
struct KindOfDifference {
    std::string name;
    int rank = 0;
    bool outsideRules = false;
    uint64_t count = 0;
    uint64_t first = 0;
    InstanceResult result;
    std::string text;
};

struct Counts {
    int64_t checked = 0;  // not skipped
    int64_t valid = 0;    // the reference's status 0
    int64_t bad = 0;      // 100
    int64_t other = 0;    // the allocation report
    int64_t skipped = 0;
    int64_t differing = 0;
    // Of those checked and of those differing: the ones outside the
    // homework's rules.
    int64_t outside = 0;
    int64_t outsideDiffering = 0;
    // A memory tool's runs: those it did not finish, and those that ended
    // with blocks still reachable.
    int64_t unfinished = 0;
    int64_t reachable = 0;
};

// The instances of one family (or "file") that ran, and its first
// difference.
struct FamilyCounts {
    std::string name;
    int64_t checked = 0;
    int64_t differing = 0;
    uint64_t firstInstance = 0;  // the family's lowest instance that ran
    uint64_t firstDifference = 0;
    std::string firstKind;  // describe() of it; "" when none differs
};

// The time and memory of the runs that ran, and the instance that took the
// most (the first of those that took as much).
struct Figures {
    std::vector<double> seconds;
    std::vector<double> referenceSeconds;
    std::vector<double> memory;
    std::vector<double> referenceMemory;
    double slowestSeconds = 0;
    uint64_t slowestIndex = 0;
    std::string slowestLabel;
    uint64_t largestMemory = 0;
    uint64_t largestIndex = 0;
    std::string largestLabel;
};

// The instances skipped for one reason: how many, and the first of them.
struct SkipReason {
    std::string reason;  // "the reference program (-r) was killed by SIGSEGV"
    int64_t count = 0;
    uint64_t first = 0;
    std::string label;  // of the first
};

class Tally {
public:
    // Instance k's result and input; safe from any worker.
    void add(uint64_t k, InstanceResult r, const std::string& text);

    // The lowest index that differs so far within the homework's rules: a
    // run without -k stops there, not at a difference outside them.
    uint64_t firstDifference() const { return first_.get(); }

    // Read once the workers are done.
    const Counts& counts() const { return counts_; }
    const Figures& figures() const { return figures_; }
    // Each family that ran, in run order.
    std::vector<FamilyCounts> families() const;
    // Why instances were skipped, each reason once, in the order of their
    // first instances.
    std::vector<SkipReason> skips() const;
    // Every kind, by rank and then in the order of their first instances.
    std::vector<const KindOfDifference*> kinds() const;
    // Why the program could not be started, on the first instance where it
    // could not.
    std::optional<std::string> couldNotStart() const;

private:
    void addFigures(uint64_t k, const InstanceResult& r);
    void addToFamily(uint64_t k, const InstanceResult& r);

    std::mutex lock_;
    FirstDifference first_;
    Counts counts_;
    Figures figures_;
    std::vector<KindOfDifference> kinds_;
    std::vector<FamilyCounts> families_;
    std::vector<SkipReason> skips_;
    uint64_t couldNotStartAt_ = FirstDifference::kNone;
    std::string couldNotStart_;
};

}  // namespace genref::checker
