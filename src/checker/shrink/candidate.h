// A candidate made, and what is known of it before any try: its key among
// the tried ones, and whether it may be tried at all; for a batch of big
// candidates found out on a thread each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "checker/shrink/shrink.h"
#include "checker/shrink/tried.h"

namespace genref::checker::shrinking {

struct Candidate {
    std::string text;
    std::size_t origin = 0;  // its index in the pass, or its count in a bisection
    TriedCandidates::Key key;
    bool admissible = true;
};

// Fills in each candidate's key and admissibility; on a thread each when
// they are big, else one after the other. What a thread threw is thrown
// again once every thread has ended.
void lookAt(std::vector<Candidate>& cs, const Admissible& admissible);

}  // namespace genref::checker::shrinking
