// The memory tools as probes: the program under valgrind's memcheck (-M),
// and the sanitizer build of a C source (-A), each run with its reports in
// a private folder and read into memory faults. Two runs show the same kind
// when they show the same fault at the same place (showsSameFault).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "checker/run/options.h"
#include "checker/run/probe.h"

namespace genref::checker {

// The tools the options ask for, in the order they run: memcheck (-M), then
// the sanitizers (-A); programs started by `start`. Their private folders
// are made in `reportsIn` when it is given (a folder that a sandbox's runs
// see and may write), else in the temporary folder.
std::vector<std::unique_ptr<Probe>> memoryProbes(const Options& options, const StartProgram& start,
                                                 const std::string& reportsIn = "");

}  // namespace genref::checker
