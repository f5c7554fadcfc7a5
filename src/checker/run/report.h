// What a run prints: the line that announces it, each difference (its
// input, how the run differed, where it was saved), the summary and the
// figures of time and memory. The texts are made here; report() prints the
// end of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/judge/cause.h"
#include "checker/judge/units.h"
#include "checker/run/check.h"
#include "checker/run/oracle.h"
#include "checker/run/plan.h"
#include "checker/run/results.h"
#include "checker/run/store.h"
#include "checker/shrink/shrink.h"

namespace genref::checker {

// A word for the shell: as it is where that is safe, else in single quotes.
std::string shellWord(const std::string& word);

// "Checking ./a.out on 2389 instances (mandatory 500, ...), 8 at a time, seed 7"
std::string announcement(const Options& options, const Plan& plan);

// The input of a difference: shown in full when it fits a few short lines,
// else described by its shapes and size.
std::string shownInput(const std::string& text, const std::string& indent);

// How the run on `text` differed (`v`), in a few lines, with the likely
// cause of a wrong result when one was found. Under -m, `withoutMemoryLimit`
// is the verdict of a run of the same input without the limit, when one was
// made.
std::string describeRun(const Options& options, std::string_view text, const Expected& e, const runner::Outcome& o,
                        const Verdict& v, const std::optional<Cause>& cause, const std::string& indent,
                        const Verdict* withoutMemoryLimit = nullptr);

// "  shrunk from 100 bytes to 6 bytes in 2.1 ms (40 tries)", and that the
// shrinking was cut short by Ctrl-C (`interrupted`) or by its limits.
std::string shrunkLine(std::size_t from, const ShrinkResult& s, bool interrupted = false);

// What the tries of shrinking a difference of time stopped at: "each try
// stopped at 1.00 s or 100 times the reference's time on it if more, ...".
std::string describeTryBound(const TryBound& bound);

// A command for the shell after `prefix`, its words joined by blanks, on
// lines of at most kReportWidth bytes joined by a backslash at the end of
// each but the last, so that it pastes into a shell as it is.
std::string commandLines(const std::string& prefix, const std::vector<std::string>& words);

// Where a difference was saved and how to run it again, or what could not
// be saved.
std::string savedLines(const Saved& saved, const Options& options);

// The name of the folder of the n-th kind of difference with -k:
// "02-exit-status-1-instead-of-100".
std::string kindFolder(int n, const std::string& kind);

// The line under a difference outside the homework's rules.
std::string outsideRulesLine(const std::string& indent);

// The summary of a run that goes on (-k): the counts, then each kind; the
// counts in colour with `colour`.
std::string summary(const Tally& tally, bool colour = false);

// The figures of time and memory; empty when no run ran.
std::string figuresText(const Tally& tally, const Options& options);

// How to repeat the run; empty for a run of files.
std::string seedLine(const Options& options);

struct RunContext;

// The end of a run that checked a program: the first difference (every
// kind with -k) shrunk, saved and shown, then the summary. Returns the
// checker's exit status, and in *shown what came of each difference (for
// --json).
struct HandledDifference;
int report(const RunContext& run, const Tally& tally, uint64_t instances,
           std::vector<HandledDifference>* shown = nullptr);

}  // namespace genref::checker
