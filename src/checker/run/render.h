// What a run prints, made from what it found and nothing else: the line that
// announces it, each finding (its heading, how its input was shrunk, the
// case and how it differs, where it was saved), the summary, the figures of
// time and memory, and a memory tool's sample. Nothing here runs a program
// or writes a byte: the texts are made here and printed by the run.
#pragma once

#include <string>
#include <vector>

#include "checker/run/finding.h"
#include "checker/run/options.h"
#include "checker/run/plan.h"
#include "checker/run/results.h"
#include "checker/run/saved.h"

namespace genref::checker {

// A word for the shell: as it is where that is safe, else in single quotes,
// or as $'...' with its control bytes escaped where it has any, so that
// none reaches the terminal.
std::string shellWord(const std::string& word);

// A command for the shell after `prefix`, its words joined by blanks, on
// lines of at most kReportWidth bytes joined by a backslash at the end of
// each but the last, so that it pastes into a shell as it is.
std::string commandLines(const std::string& prefix, const std::vector<std::string>& words);

// "Checking ./a.out on 2389 instances (mandatory 500, ...), 8 at a time, seed 7"
std::string announcement(const Options& options, const Plan& plan);

// A finding, in the order it is printed: its heading (known before it is
// investigated, and printed while it is), then the rest.
std::string headingOf(const Found& found, bool colour);
std::string bodyOf(const Finding& finding, const Options& options);

// The report saved with a finding (report.txt): the body's case and how it
// differs, without colour, under a line naming the instance.
std::string savedReport(const Finding& finding, const Options& options);

// The files saved for a finding, report.txt among them.
std::vector<SavedFile> savedFiles(const Finding& finding, const Options& options);

// The name of the folder of the n-th kind of difference with -k:
// "02-exit-status-1-instead-of-100".
std::string kindFolder(int n, const std::string& kind);

// The summary of a run that goes on (-k): the counts, then each kind; the
// counts in colour with `colour`.
std::string summary(const Tally& tally, bool colour = false);

// Without -k: a line for each kind of difference found besides the one
// shown ("also: wrong message on standard error (status 100) on 3
// instances; -k shows each"); empty where there is none.
std::string alsoLines(const Tally& tally, const KindOfDifference* shown);

// The figures of time and memory; empty when no run ran.
std::string figuresText(const Tally& tally, const Options& options);

// How to repeat the run; empty for a run of files.
std::string seedLine(const Options& options);

// What -i passed over, a line for each reason: the first path, how many
// more, and why ("  passed over in/notes.txt: beside saved cases, ...").
std::string passedOverLines(const std::vector<PassedOver>& passedOver);

// The end of a run that checked nothing: every instance was skipped.
std::string nothingCheckedLine(const Tally& tally);

// What a memory tool did with its sample, under its findings.
std::string sampleLines(const ToolSample& sample);

}  // namespace genref::checker
