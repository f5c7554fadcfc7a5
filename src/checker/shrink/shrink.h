// Shrinking an input that shows a difference to a small one that shows the
// same kind of difference.
//
// Structural passes come first, on the input read as matrices and
// operators: drop terms and factors (halves, then quarters, ...), work
// products and sums out into the matrix they give, shrink sizes (every size
// that has to agree with another shrinks with it, so products stay
// consistent), make a few matrices anew in every small shape at once,
// replace values by 0, 1 or smaller numbers, and lay the text out plainly.
// Then passes on the text itself, for faults of layout and for inputs that
// are not expressions at all: delta debugging over tokens (runs of white
// space, numbers, single characters), then over bytes. The passes repeat
// until none of them finds anything smaller, or the time or the number of
// tries runs out; a big input is bisected on its counts before. A candidate
// met again is answered from what its try found, kept for the rest of the
// shrink by the candidate's text, or for a long one by a digest of it; only
// a failure known by the digest alone is tried again before the candidate
// becomes the input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace genref::checker {

// What trying a candidate input found.
enum class Answer : uint8_t {
    Untried,
    Fails,   // it still shows the difference
    Passes,  // it does not
};

// Tries a batch of candidate inputs and answers for each, at least up to the
// first that still fails (in batch order); those after it may be left
// untried. The caller may try them at the same time; the answers must not
// depend on how.
using TryBatch = std::function<std::vector<Answer>(const std::vector<std::string>& batch)>;

struct ShrinkLimits {
    double seconds = 60;
    int64_t tries = 20000;
    // Asked before each batch: true ends the shrinking there, with the input
    // shrunk so far (Ctrl-C, say). None: never.
    std::function<bool()> stopped;
    // Told after each batch the candidates tried so far and the input shrunk
    // so far. None: nothing told.
    std::function<void(int64_t tries, const std::string& current)> progress;
};

// What one pass of the shrinker did, over the whole shrink.
struct PassFigures {
    std::string name;        // "drop terms", "shrink sizes", "bisection: sizes", ...
    int64_t runs = 0;        // times it was run
    int64_t tries = 0;       // candidates it tried
    int64_t remembered = 0;  // candidates it met again, answered from what their try found
    int64_t taken = 0;       // candidates that still failed and became the input
    int64_t bytesCut = 0;    // bytes it took off the input (below 0: it lengthened it, as a plain layout may)
    double seconds = 0;
};

struct ShrinkResult {
    std::string text;
    int64_t tries = 0;       // candidates tried
    int64_t remembered = 0;  // candidates met again, and answered from what their try found
    double seconds = 0;
    bool complete = false;  // every pass was tried on the result and found nothing smaller
    // Every pass in the order of the shrinker's table, those never run too.
    std::vector<PassFigures> passes;
};

// Candidates go to `tryBatch` in batches of this many.
inline constexpr std::size_t kShrinkBatch = 8;

// Which candidates may be tried at all; the others are passed over.
using Admissible = std::function<bool(const std::string& candidate)>;

ShrinkResult shrink(const std::string& input, const TryBatch& tryBatch, const ShrinkLimits& limits,
                    const Admissible& admissible = nullptr);

}  // namespace genref::checker
