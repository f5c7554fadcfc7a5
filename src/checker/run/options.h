// What a run of the checker is asked to do (its command line), how it
// starts programs, and the exit statuses it ends with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner.h"

namespace genref::checker {

struct Options {
    std::vector<std::string> program;   // the program to check and its arguments; empty with -x or -e alone
    int64_t randomCount = 500;          // -n: instances of each random family
    bool optionalOnly = false;          // -o: no mandatory instances
    std::vector<std::string> families;  // -f: only these
    bool strict = false;                // -s: the strict tier too
    uint64_t seed = 0;                  // -S
    std::vector<std::string> inputs;    // -i: these inputs instead of generated ones
    int jobs = 1;                       // -j
    bool keepGoing = false;             // -k
    double seconds = 10;                // -t: time limit of each run of the program
    uint64_t memoryMiB = 0;             // -m: address-space limit of each run; 0 for none
    std::string saveDir;                // -d
    std::string reference;              // -r: a reference program instead of the built-in one
    double shrinkSeconds = 60;          // -T: time for shrinking each difference
    std::string exportDir;              // -x
    bool memcheck = false;              // -M: also under valgrind's memcheck, on a sample
    bool sanitizers = false;            // -A: also the sanitizer build of the C source, on the sample
    std::string sanitizerBuild;         // -A: that build, run in place of program[0]
    std::string source;                 // the C source that program[0] was compiled from, or ""
    std::string jsonFile;               // --json: the run's summary as JSON
    bool colour = false;                // the verdict and differing bytes in colour (a terminal, no NO_COLOR)
};

// Exit statuses of the checker.
inline constexpr int kCheckAgrees = 0;
inline constexpr int kCheckDiffers = 1;
inline constexpr int kCheckUsage = 2;  // also: a program that cannot be run, or the checker itself failed

// How a run starts the program and the -r reference: runner::run, or a
// stand-in in tests.
using StartProgram =
    std::function<runner::Outcome(const std::vector<std::string>&, std::string_view, const runner::Limits&)>;

}  // namespace genref::checker
