// How run() and whyCannotRun() find the file to execute for a program name,
// and the words that say why none was found or why it did not start.
#pragma once

#include <string>

namespace genref::runner::detail {

// What PATH is taken to be where it is not set, as execvp does.
inline constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";

struct FoundProgram {
    std::string path;    // the file to hand to execv; empty when there is none
    std::string reason;  // when there is none: why, e.g. "no such program"
};

// A name with a slash names a file, relative to `folder` unless absolute;
// a name without one is looked up in the entries of `searchPath` (an empty
// entry is `folder`), skipping folders and files that cannot be executed
// as execvp does.
FoundProgram findProgram(const std::string& name, const std::string& folder, const std::string& searchPath);

// The value of PATH, or kDefaultSearchPath where it is not set.
std::string searchPathOfProcess();

// Words for an errno value from stat, access or execv, e.g. "no such file".
std::string errorWords(int error);

}  // namespace genref::runner::detail
