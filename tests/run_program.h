// Runs a program as a child process with a chosen argument vector and
// standard input, and collects its standard output, standard error and status.
#pragma once

#include <string>
#include <vector>

namespace testutil {

enum class StdoutMode { Pipe, DevFull, Closed };

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

// `argv` includes the invocation name, which need not be the program's path.
RunResult runProgram(const std::string& path, const std::vector<std::string>& argv, const std::string& input,
                     StdoutMode stdoutMode = StdoutMode::Pipe);

// Path of the program under test, set by the build.
const std::string& programPath();

}  // namespace testutil
