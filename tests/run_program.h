// Runs a program as a child process with a chosen argument vector and
// standard input, and collects its standard output, standard error and status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testutil {

enum class StdoutMode { Pipe, DevFull, Closed };

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

struct RunLimits {
    bool endlessInput = false;       // repeat the input until the program stops reading
    uint64_t addressSpaceBytes = 0;  // RLIMIT_AS of the program; 0 for none
    // Called in the child before the exec (a mount, a user, a limit of the
    // test's own); false ends the child with status kNotSetUp instead.
    std::function<bool()> beforeExec;
};

// The status of a child whose beforeExec failed: the test cannot be made.
inline constexpr int kNotSetUp = 77;

// `argv` includes the invocation name, which need not be the program's path.
RunResult runProgram(const std::string& path, const std::vector<std::string>& argv, const std::string& input,
                     StdoutMode stdoutMode = StdoutMode::Pipe, const RunLimits& limits = {});

// Whether an address-space limit can be put on the program: not when it is
// built with the address sanitizer (which reserves terabytes of shadow) or
// runs under an emulator.
bool addressSpaceLimitUsable();

// Path of the program under test: the build's own, unless GENREF_TEST_PROGRAM
// names another.
const std::string& programPath();

}  // namespace testutil
