// Investigating one kind of difference, from its first instance to a
// Finding: its input shrunk to a small case that shows the same kind, the
// case run again alone, and what explains it (the wrong reading of the
// homework a wrong result matches, where a difference of size begins, what
// the memory tools find in it). It runs programs and prints nothing: the
// report is made from the Finding.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "checker/run/finding.h"
#include "checker/run/options.h"
#include "checker/run/probe.h"
#include "checker/run/progress.h"

namespace genref::checker {

// What investigating needs: the run's options, the probe that found the
// difference, the memory tools that look at a plain difference's case (-M,
// -A; none for a memory tool's own findings) and the progress line. With
// `stop`, shrinking stops once it is true, and Ctrl-C is the caller's to
// watch (a teacher's batch, which investigates on several threads at once);
// without it, Ctrl-C while shrinking stops the shrinking.
struct Investigation {
    const Options& options;
    const Probe& probe;
    const std::vector<const Probe*>& tools;
    Progress& progress;
    const std::atomic<bool>* stop = nullptr;
};

// The finding of the kind `found` describes.
Finding investigate(const Investigation& run, const Found& found);

// Whether a candidate of shrinking `text` may be tried: an input within the
// homework's rules shrinks to one within them, and a valid input to a valid
// one (a bad one to a bad one), so that a crash on a valid input is not
// shown as a crash on a bad one.
Admissible admissibleLike(const std::string& text);

}  // namespace genref::checker
