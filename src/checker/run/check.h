// One run of the checker: the instances it plans, how it runs them, and what
// it reports.
#pragma once

#include "checker/run/options.h"
#include "runner/runner.h"

namespace genref::checker {

// Runs the check that the options describe; returns the exit status. A
// failure of the checker itself (of the runner, of the system, out of
// memory) ends the run with one line that says so, and status 2.
int runCheck(const Options& options, const StartProgram& start = runner::run);

// -l: the families, one line each.
void listFamilies(const Options& options);

}  // namespace genref::checker
