// The reference's answer to an input: computed in this process by the
// solver itself (no program started), or by running a reference program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "solver/diagnosis.h"

namespace genref::checker {

struct Expected {
    std::string out;
    std::string err;
    int status = 0;
    double seconds = 0;    // wall time of the evaluation
    uint64_t memory = 0;   // in-process: peak bytes of matrix arrays and buffers; else peak resident set
    bool skipped = false;  // no answer: the input is beyond what this process evaluates
    std::string skipReason;
    Diagnosis diagnosis;  // in-process, status 100: where and why the input is bad
};

// In-process: the solver on `input`, with its allocation-failure report
// turned into a result (status 255 and the report) instead of the end of this
// process. Thread-safe: an evaluation whose memory runs out while others
// hold theirs runs again alone, so the report is the input's own. Inputs
// whose arrays or output exceed what a checker should hold in memory are
// skipped.
Expected solveInProcess(std::string_view input);

// Largest single array and output that solveInProcess takes on.
inline constexpr uint64_t kInProcessArrayLimit = uint64_t{1} << 30;
inline constexpr uint64_t kInProcessOutputLimit = uint64_t{256} << 20;

}  // namespace genref::checker
