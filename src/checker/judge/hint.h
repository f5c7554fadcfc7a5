// What the checker says a difference likely comes of: what the runs showed,
// and the usual cause of that in a student's program. Every sentence of a
// report that says "likely" is one: the wrong reading of the homework that a
// wrong result matches, where a difference of size begins and what such a
// boundary usually is, how a time grows, a memory limit that a run hit. It
// is a hint, never a verdict: the runs show what was seen, not why.
#pragma once

#include <string>

namespace genref::checker {

struct Hint {
    // A short name for scripts and tests: "no-wrap", "fixed-limit",
    // "recursion", ...
    std::string name;
    // What the runs showed, in words: "passes with 100 rows, fails with 101
    // rows", "the result matches the sum grouped from the right".
    std::string seen;
    // What that likely comes of, without the "likely": "a fixed limit of
    // 100". Empty when nothing usual is known to cause it.
    std::string cause;
};

// "SEEN: likely CAUSE", or what was seen alone.
inline std::string sentence(const Hint& hint) {
    return hint.cause.empty() ? hint.seen : hint.seen + ": likely " + hint.cause;
}

}  // namespace genref::checker
