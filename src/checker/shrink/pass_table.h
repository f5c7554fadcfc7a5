// The shrinker's table of passes: which run, in what order, and when. The
// driver (shrink.cpp) runs the bisection's entries once, on a big input,
// then the rounds' entries over and over until a whole round finds nothing
// smaller, then the closing entries.
#pragma once

#include <cstdint>
#include <span>

#include "checker/shrink/measures.h"
#include "checker/shrink/passes.h"

namespace genref::checker::shrinking {

enum class Stage : uint8_t {
    Bisection,  // once, before the rounds, on an input of kBisectBytes or more
    Round,      // in every round
    Closing,    // once at the end, unless shrinking was stopped
};

// A named pass, run in one of three ways: exactly one of `candidates`,
// `measures` and `one` is set.
struct Pass {
    const char* name;
    // Candidates tried in batches; the first that still fails becomes the
    // input, and the pass goes on from there.
    CandidatesOf candidates = nullptr;
    // Measures bisected one after the other, each made afresh from the input
    // as the one before left it; with `untilOneShrinks`, only until one
    // finds a smaller input.
    MeasureOf measures = nullptr;
    // One candidate, tried once.
    OneCandidateOf one = nullptr;
    Stage stage = Stage::Round;
    bool untilOneShrinks = false;
};

std::span<const Pass> passTable();

// Inputs below this size are left to the rounds, and so are counts below
// this, which their passes halve.
inline constexpr std::size_t kBisectBytes = 4096;
inline constexpr int64_t kBisectFrom = 32;

}  // namespace genref::checker::shrinking
