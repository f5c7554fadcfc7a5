// What investigating one kind of difference found: a plain value that the
// report renders, the store saves and --json serialises, so that a report
// is made without running anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "checker/judge/boundary.h"
#include "checker/judge/cause.h"
#include "checker/judge/hint.h"
#include "checker/judge/nearest.h"
#include "checker/run/limits.h"
#include "checker/run/probe.h"
#include "checker/run/reproduce.h"
#include "checker/run/saved.h"
#include "checker/shrink/shrink.h"

namespace genref::checker {

// How the kind came to be investigated: what probe saw it, on which
// instances, and where it goes in the report.
struct Found {
    ProbeWords probe{"", "", "", "", ""};  // the plain run (name "") or a memory tool
    std::string kind;                      // the kind's name: describe() of its verdict, or its fault's
    Verdict verdict;                       // the plain run: of its first instance
    bool outsideRules = false;             // an input outside the homework's rules
    uint64_t count = 0;                    // instances that showed it
    uint64_t first = 0;                    // the first of them, from 0, in the order of the run (or sample)
    uint64_t instances = 0;                // in the run
    bool amongKinds = false;               // -k: shown with the other kinds, each with its count
    std::string label;                     // of its first instance
    std::string text;                      // its input
    std::string savedCase;                 // -i: the saved case it was read from, or ""
    std::string folder;                    // where in the run's folder it is saved ("" for the folder itself)
    std::vector<MemoryFault> faults;       // a memory tool: what its first instance showed
};

// How its input was shrunk.
struct Shrinking {
    enum class State {
        NotShrunk,      // -T 0, or a program that could not be started
        StoppedBefore,  // Ctrl-C had stopped an earlier shrinking
        Shrunk,
    };
    State state = State::NotShrunk;
    ShrinkResult result;            // Shrunk: the case, the tries, the time
    bool interrupted = false;       // Shrunk: Ctrl-C stopped it, keeping the case so far
    std::optional<TryBound> bound;  // Shrunk, a difference of time: what its tries stopped at
};

// A memory tool's run of a plain difference's case (-M, -A).
struct ToolOnCase {
    ProbeWords tool{"", "", "", "", ""};
    ToolReport report;
};

struct Finding {
    Found found;
    Shrinking shrinking;
    // The case: the input shrunk (or as found), and its run alone.
    std::string text;
    Observation run;
    // A difference that may vary from run to run: how often the case kept
    // showed it, run alone, and whether it was stepped back up to do so.
    Reproduction reproduction;
    // The plain run: how the case differs (the first instance's way, where
    // the case agreed when run again: a program that does not always answer
    // alike).
    Verdict verdict;
    // Under -m, a crash or a status: the case run again without the limit.
    std::optional<Verdict> withoutMemoryLimit;
    // A wrong answer (an output, a status, a message): the models of wrong
    // readings of the homework tried on the case and on the original
    // instance (none where the kind is not one they compute), and the
    // first that gave the program's answer on both, said as its cause.
    std::optional<CauseCheck> models;
    std::optional<Hint> cause;
    // A crash, a time limit or a status that depends on size: where it begins.
    std::optional<Boundary> boundary;
    // A wrong answer that no boundary of size explains: the input nearest
    // to the case that passes, and the one change between them.
    std::optional<NearestPassing> nearest;
    // -M, -A: each tool's run of a plain difference's case.
    std::vector<ToolOnCase> tools;
    // The program as the probe starts it, for the command that reproduces
    // the case.
    std::vector<std::string> command;
    // Where it was saved, once it was.
    Saved saved;
};

// What one memory tool did with its sample (-M, -A).
struct ToolSample {
    ProbeWords tool{"", "", "", "", ""};
    std::string notRun;  // why it did not run at all, or ""
    uint64_t planned = 0;
    uint64_t run = 0;
    uint64_t unfinished = 0;  // stopped by its limit, or no whole report
    uint64_t reachable = 0;   // memcheck: runs that ended with blocks still reachable
    bool budgetReached = false;
    double medianSeconds = 0;
    uint64_t medianMemory = 0;
    std::vector<Finding> findings;  // each kind it showed (the first only, without -k)
};

}  // namespace genref::checker
