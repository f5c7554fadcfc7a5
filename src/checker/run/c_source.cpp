/*
 * Turns a C source into an executable inside a temporary folder and reports how that went on
 * standard error. The constructor does the work in a fixed order: make the folder, choose the
 * program's name, build the command with compileCommand, run it directly or in a sandbox, then
 * judge the outcome. The command stays a list of words throughout, and commandLine quotes it for
 * the messages. program_ is set on success alone, so an empty path stands for a failure of
 * whatever cause.
 */
#include "checker/run/c_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "checker/judge/sanitizer.h"
#include "checker/run/limits.h"
#include "checker/run/temporary.h"
#include "runner/runner.h"

namespace genref::checker {

namespace {

constexpr char kDefaultCompiler[] = "cc";
constexpr char kDefaultFlags[] = "-std=c99 -Wall -Wextra -pedantic -O2";
// The words of a value, split at white space.
std::vector<std::string> words(const char* value) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n') {
            // Runs of white space give no empty words: "gcc  -m32" yields "gcc" and "-m32". Quotes
            // mean nothing here, so a word cannot contain a space.
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word += *p;
        }
    }
    // The last word has no white space after it to end it.
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

// Falls back only when the variable is unset; one set to the empty string comes back as it is.
const char* environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
    return value != nullptr ? value : fallback;
}

}  // namespace

bool isCSource(const std::string& name) {
    // The size check comes first, so that size() - 2 cannot wrap around, and it also turns down a
    // bare ".c".
    if (name.size() < 3 || name.compare(name.size() - 2, 2, ".c") != 0) return false;
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder named "x.c"
    // does not.
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> compileCommand(const std::string& source, const std::string& output, Build build) {
    return compileCommand(std::vector<std::string>{source}, output, build);
}

std::vector<std::string> compileCommand(const std::vector<std::string>& sources, const std::string& output,
                                        Build build) {
    std::vector<std::string> command = words(environmentOr("CC", kDefaultCompiler));
    // A CC that is empty or blank gives no words, yet the command needs a program at its front. An
    // empty CFLAGS is left alone and means no flags.
    if (command.empty()) command.emplace_back(kDefaultCompiler);
    for (std::string& flag : words(environmentOr("CFLAGS", kDefaultFlags))) {
        // Outside a plain build the -O words are dropped: with CFLAGS "-Wall -O2", a Debug build
        // gets -Wall, then -g -O1 from below.
        if (build == Build::Plain || flag.compare(0, 2, "-O") != 0) command.push_back(std::move(flag));
    }
    if (build == Build::Debug) command.insert(command.end(), {"-g", "-O1"});
    if (build == Build::Sanitizers) {
        for (std::string& flag : sanitizerFlags()) command.push_back(std::move(flag));
    }
    command.insert(command.end(), {"-o", output});
    for (const std::string& source : sources) {
        command.push_back(source.find('/') == std::string::npos ? "./" + source : source);
    }
    // After the sources, because a linker may search a library only for names still unresolved
    // when it reaches it.
    command.emplace_back("-lm");
    return command;
}

std::string commandLine(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& w : command) {
        const bool plain =
            !w.empty() &&
            w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=+:,@%") ==
                std::string::npos;
        std::string quoted = "'";
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one
        // and opens them again: it's becomes 'it'\''s'. The closing quote is added below, and an
        // empty word shows as ''.
        for (const char c : w) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + (plain ? w : quoted + "'");
    }
    return line;
}

CompiledSource::CompiledSource(const std::string& source, Build build, bool sandboxed)
    : folder_(std::make_unique<TemporaryFolder>("qelmora5-hw05-check")) {
    if (!folder_->ok()) {
        std::fprintf(stderr, "qelmora5-hw05-check: cannot compile %s: no temporary folder to compile it in: %s\n",
                     source.c_str(), folder_->why().c_str());
        return;
    }
    std::error_code error;
    std::string name = std::filesystem::path(source).stem().string();
    // The stem of a file named just ".c" is ".c" itself, which would make a hidden program; such
    // names become "program".
    if (name.empty() || name[0] == '.' || name[0] == '-') name = "program";
    // Not a NAME=VALUE word, which env(1) would take for a setting (-A).
    std::replace(name.begin(), name.end(), '=', '_');
    const std::string output = folder_->path() + "/" + name;

    // In a sandbox the working folder is another: the source by its whole path.
    const std::string given = sandboxed ? std::filesystem::absolute(source, error).string() : source;
    const std::vector<std::string> command = compileCommand(given, output, build);
    runner::ignoreSigpipe();
    runner::Outcome o;
    try {
        if (sandboxed) {
            runner::SandboxPlan plan;
            plan.readOnly = {given};
            plan.writable = {folder_->path()};
            std::string why;
            const std::unique_ptr<runner::Sandbox> sandbox = runner::Sandbox::start(plan, &why);
            if (sandbox == nullptr) {
                std::fprintf(stderr, "qelmora5-hw05-check: cannot compile %s in a sandbox (--sandbox): %s\n",
                             source.c_str(), why.c_str());
                return;
            }
            o = sandbox->run(command, "", forCompiler());
        } else {
            o = runner::run(command, "", forCompiler());
        }
    } catch (const runner::RunnerFailure& e) {
        // The checker's own failure (out of descriptors, say), not the source's.
        std::fprintf(stderr, "qelmora5-hw05-check: cannot compile %s: the checker itself failed: %s\n", source.c_str(),
                     e.what());
        return;
    }
    // Status 0 is not enough: with CC=true the command succeeds and makes nothing, so the program
    // must also exist and be executable.
    const bool compiled = o.ending == runner::Ending::Exited && o.status == 0 && access(output.c_str(), X_OK) == 0;
    if (compiled) {
        std::fprintf(stderr, "qelmora5-hw05-check: compiled %s: %s\n", source.c_str(), commandLine(command).c_str());
        std::fputs(o.out.c_str(), stderr);
        std::fputs(o.err.c_str(), stderr);
        program_ = output;
        return;
    }
    std::fprintf(stderr, "qelmora5-hw05-check: %s does not compile%s: %s\n", source.c_str(),
                 build == Build::Sanitizers ? " with the sanitizers (-A)" : "", commandLine(command).c_str());
    std::fputs(o.out.c_str(), stderr);
    std::fputs(o.err.c_str(), stderr);
    // The compiler's own words are already printed; this adds how it ended, in a last line.
    switch (o.ending) {
        case runner::Ending::CouldNotStart:
            std::fprintf(stderr, "qelmora5-hw05-check: cannot run the compiler '%s': %s (set CC to a C compiler)\n",
                         command[0].c_str(), o.startError.c_str());
            break;
        case runner::Ending::Exited:
            if (o.status == 0) {
                std::fprintf(stderr,
                             "qelmora5-hw05-check: the compiler ended with status 0 but made no program %s (is CC "
                             "a C compiler?)\n",
                             output.c_str());
            } else {
                std::fprintf(stderr, "qelmora5-hw05-check: the compiler ended with status %d\n", o.status);
            }
            break;
        case runner::Ending::Signaled:
            std::fprintf(stderr, "qelmora5-hw05-check: the compiler was ended by %s\n",
                         runner::signalName(o.signal).c_str());
            break;
        case runner::Ending::TimeLimit:
        case runner::Ending::OutputLimit:
            std::fprintf(stderr, "qelmora5-hw05-check: the compiler was stopped at a limit\n");
            break;
        case runner::Ending::ResourceLimit:
            std::fprintf(stderr, "qelmora5-hw05-check: the compiler was stopped at a limit: %s\n",
                         o.limitWords.c_str());
            break;
    }
}

// Defined here, where TemporaryFolder is a complete type: the header only declares it, and
// unique_ptr cannot delete an incomplete type.
CompiledSource::~CompiledSource() = default;

}  // namespace genref::checker
