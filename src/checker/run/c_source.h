// A C source given as the program to check: compiled first, the way the
// homework builds a solution, into a private temporary folder that goes away
// when the checker ends.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace genref::checker {

class TemporaryFolder;

// Whether `name` is a C source: a name ending in ".c" that is a file.
bool isCSource(const std::string& name);

// How a source is built: as the homework builds it; for memcheck (-M), with
// -g -O1 in place of the flags' -O options, so that memcheck names the lines
// of the source; with the sanitizers (-A), the same and
// -fsanitize=address,undefined -fno-omit-frame-pointer.
enum class Build { Plain, Debug, Sanitizers };

// The compiler's command for `source` into `output`, without a shell:
//   $CC (default cc), split at white space
//   $CFLAGS (default -std=c99 -Wall -Wextra -pedantic -O2), split likewise
//   -o OUTPUT SOURCE -lm
// A source name without a slash gets "./" before it, so that no name is
// taken for an option.
std::vector<std::string> compileCommand(const std::string& source, const std::string& output,
                                        Build build = Build::Plain);
// The same for several sources compiled together, in the order given.
std::vector<std::string> compileCommand(const std::vector<std::string>& sources, const std::string& output,
                                        Build build = Build::Plain);

// The command as a line to type again.
std::string commandLine(const std::vector<std::string>& command);

class CompiledSource {
public:
    // Compiles `source` into a new temporary folder. Prints the compiler's
    // output on standard error: after a line saying it compiled when it
    // did, else with a line saying it did not (program() is then empty).
    // Two may exist at once (the plain build and the sanitizers').
    // `sandboxed`: the compiler runs in a sandbox that sees the source and
    // the new folder alone (runner::Sandbox), so that no #include reaches
    // the user's files.
    explicit CompiledSource(const std::string& source, Build build = Build::Plain, bool sandboxed = false);
    CompiledSource(const CompiledSource&) = delete;
    CompiledSource& operator=(const CompiledSource&) = delete;
    // Removes the folder and the program in it.
    ~CompiledSource();

    // The compiled program's path; empty when it did not compile.
    const std::string& program() const { return program_; }

private:
    std::unique_ptr<TemporaryFolder> folder_;  // removed with the program, on a signal too
    std::string program_;
};

}  // namespace genref::checker
