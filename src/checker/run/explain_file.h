// The checker's -e: what the reference makes of an input file.
#pragma once

#include <string>

namespace genref::checker {

// -e FILE: whether the reference accepts the file, and if not, why.
int explainFile(const std::string& path);

}  // namespace genref::checker
