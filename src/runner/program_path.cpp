/*
 * Turns a program name into a path that can be executed, or into words saying why there is none.
 * findProgram builds candidate paths with inFolder and sorts each with kindOf, which also supplies
 * the errno that errorWords translates for a name with a slash. whyCannotRun wraps that lookup in
 * a message for the user, and looks a second time to see whether a hint would help.
 */
#include "runner/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "runner/runner.h"

namespace genref::runner {

namespace detail {

namespace {

// `name` as seen from `folder`: unchanged when absolute or when the folder
// is the current one.
std::string inFolder(const std::string& folder, const std::string& name) {
    // front() needs a name that is not empty: findProgram turns an empty one away first, and its
    // search candidates contain at least a slash.
    if (name.front() == '/' || folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

enum class FileKind { Missing, Folder, NotExecutable, Program };

// What `path` is, with the errno of a failed stat or access in `error`.
FileKind kindOf(const std::string& path, int& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = errno;
        return FileKind::Missing;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return FileKind::Folder;
    }
    // A device or a FIFO fails the first test without setting errno, so the error is set by hand
    // for both cases.
    if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
        error = EACCES;
        return FileKind::NotExecutable;
    }
    error = 0;
    return FileKind::Program;
}

}  // namespace

std::string errorWords(int error) {
    switch (error) {
        case ENOENT: return "no such file";
        case ENOTDIR: return "no such file (a part of the path is not a folder)";
        case EACCES: return "permission denied";
        case EISDIR: return "it is a folder";
        case ENOEXEC: return "it is not a program this system can run (exec format error)";
        case ETXTBSY: return "the file is open for writing (text file busy)";
        case E2BIG: return "the arguments are too long";
        case ENOMEM: return "not enough memory";
        case ELOOP: return "too many symbolic links";
        case ENAMETOOLONG: return "the name is too long";
        default: break;
    }
    std::string words = std::generic_category().message(error);
    // The words follow a colon in longer messages, so a leading ASCII capital is lowered.
    if (!words.empty() && words.front() >= 'A' && words.front() <= 'Z') words.front() += 'a' - 'A';
    return words;
}

std::string searchPathOfProcess() {
    const char* value = std::getenv("PATH");
    return value != nullptr ? value : kDefaultSearchPath;
}

// Success leaves `reason` empty and failure leaves `path` empty; whyCannotRun tests one or the
// other to tell them apart.
FoundProgram findProgram(const std::string& name, const std::string& folder, const std::string& searchPath) {
    if (name.empty()) return {"", "the name is empty"};
    int error = 0;
    if (name.find('/') != std::string::npos) {
        const std::string path = inFolder(folder, name);
        switch (kindOf(path, error)) {
            case FileKind::Program: return {path, ""};
            case FileKind::NotExecutable: return {"", "it is not executable (permission denied)"};
            case FileKind::Folder:
            case FileKind::Missing: break;
        }
        return {"", errorWords(error)};
    }
    // Like execvp: the first entry holding an executable file wins; one that
    // holds a file that cannot be executed is remembered, for the message.
    std::string notExecutable;
    std::string::size_type from = 0;
    while (true) {
        const std::string::size_type colon = searchPath.find(':', from);
        // With ":/bin" and the name "tool" in folder "/w", the first entry is empty and gives
        // "/w/./tool"; the second starts at 1 and gives "/bin/tool".
        const std::string entry =
            searchPath.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string candidate = inFolder(folder, (entry.empty() ? std::string(".") : entry) + "/" + name);
        const FileKind kind = kindOf(candidate, error);
        if (kind == FileKind::Program) return {candidate, ""};
        if (kind == FileKind::NotExecutable && notExecutable.empty()) notExecutable = candidate;
        if (colon == std::string::npos) break;
        // After a trailing colon this equals the length of the search path, where substr still
        // yields an empty string, so the folder is tried last.
        from = colon + 1;
    }
    // Reported only once the entries are exhausted, since a later one may still hold a program
    // that runs.
    if (!notExecutable.empty()) return {"", "'" + notExecutable + "' is not executable (permission denied)"};
    return {"", "no such program"};
}

}  // namespace detail

std::string whyCannotRun(const std::string& program, const std::string& folder, const std::string& searchPath) {
    const detail::FoundProgram found = detail::findProgram(program, folder, searchPath);
    if (!found.path.empty()) return "";
    std::string message = "cannot run '" + program + "': " + found.reason;
    // A program in the current folder is not found without a slash in its
    // name; the user most likely meant that one.
    if (!program.empty() && program.find('/') == std::string::npos &&
        detail::findProgram("./" + program, folder, searchPath).reason.empty()) {
        message += "; did you mean ./" + program + "?";
    }
    return message;
}

std::string whyCannotRun(const std::string& program) {
    // With "." as the folder inFolder adds no prefix, so relative paths resolve against the
    // current folder of this process.
    return whyCannotRun(program, ".", detail::searchPathOfProcess());
}

}  // namespace genref::runner
