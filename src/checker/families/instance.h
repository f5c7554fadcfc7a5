// One instance of a family: its input, a few words on it, and what the
// reference is meant to do with it.
#pragma once

#include <string>

namespace genref::checker {

// What the reference does with an instance, as its family meant it.
enum class Intended {
    Result,        // prints a result, status 0
    BadInput,      // the bad-input message, status 100
    AllocFailure,  // the allocation-failure report, status 255 (strict tier only)
};

struct Instance {
    std::string text;   // the input
    std::string label;  // a few words on what it is
    Intended expected = Intended::Result;
};

}  // namespace genref::checker
