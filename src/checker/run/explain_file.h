// The checker's -e: what the reference makes of input files.
#pragma once

#include <string>
#include <vector>

namespace genref::checker {

// -e FILE...: for each file ("-" for standard input), whether the reference
// accepts it and what it holds, or why it rejects it, and whether it keeps
// to the homework's rules. A file that cannot be read is said so on standard
// error and the rest go on. Returns 0 when every file is accepted, 1 when
// one is not, 2 when one could not be read or judged (taking precedence).
int explainFiles(const std::vector<std::string>& paths);

}  // namespace genref::checker
