/*
 * Runs a program under test as a child process, feeds its standard input, and collects its output,
 * error text and exit status. The pipes are created first, then the child redirects its
 * descriptors, applies the limits and executes, while the parent serves all streams from one poll
 * loop. The child is reaped only after both output streams have ended. Environment variables
 * choose the program and an optional emulator, and the emulator also rules out address space
 * limits.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testutil {

namespace {

void makePipe(int fds[2]) {
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Copies made by dup2 lose this flag, so the executed program keeps only its standard streams.
    // If it inherited the write end of its own input pipe, it would never see end of file.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
}

}  // namespace

// The suite can run against another build of the program, also one for
// another processor: GENREF_TEST_PROGRAM names it, GENREF_TEST_EMULATOR the
// qemu-user binary that runs it (given the invocation name with -0).
const char* fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value != nullptr && *value != '\0' ? value : nullptr;
}

const std::string& programPath() {
    // Read once, on the first call; later changes to the environment have no effect.
    static const std::string path =
        fromEnvironment("GENREF_TEST_PROGRAM") != nullptr ? fromEnvironment("GENREF_TEST_PROGRAM") : GENREF_PROGRAM;
    return path;
}

bool addressSpaceLimitUsable() {
    // Sanitizers reserve huge address ranges, and under an emulator the limit would bind the
    // emulator's own mappings too.
    return !GENREF_PROGRAM_SANITIZED && fromEnvironment("GENREF_TEST_EMULATOR") == nullptr;
}

RunResult runProgram(const std::string& path, const std::vector<std::string>& argv, const std::string& input,
                     StdoutMode stdoutMode, const RunLimits& limits) {
    // Writing to a child that has closed its input must fail with EPIPE instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    std::vector<std::string> full;
    std::string executable = path;
    if (const char* emulator = fromEnvironment("GENREF_TEST_EMULATOR")) {
        executable = emulator;
        // With argv {"a", "-x"} this gives {emulator, "-0", "a", path, "-x"}.
        full = {emulator, "-0", argv.empty() ? std::string() : argv[0], path};
        if (!argv.empty()) full.insert(full.end(), argv.begin() + 1, argv.end());
    } else {
        full = argv;
    }
    std::vector<char*> args;
    args.reserve(full.size() + 1);
    // The pointers refer into full, which must stay unchanged until execv.
    for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(err[1], 2);
        if (stdoutMode == StdoutMode::Pipe) {
            dup2(out[1], 1);
        } else if (stdoutMode == StdoutMode::DevFull) {
            const int devFull = open("/dev/full", O_WRONLY);
            dup2(devFull, 1);
            close(devFull);
        } else {
            close(1);
        }
        if (limits.addressSpaceBytes != 0) {
            const rlimit limit{limits.addressSpaceBytes, limits.addressSpaceBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (limits.beforeExec && !limits.beforeExec()) _exit(kNotSetUp);
        execv(executable.c_str(), args.data());
        _exit(127);
    }
    close(in[0]);
    // Reads reach end of file only when no write end remains open, the parent's copies included.
    close(out[1]);
    close(err[1]);
    // A blocking write larger than the pipe's free space could deadlock with a child that is
    // itself blocked on full output.
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    RunResult result;
    std::size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0];
    int errFd = err[0];
    char buffer[1 << 16];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                const ssize_t put = write(inFd, input.data() + written, input.size() - written);
                if (put > 0) written += static_cast<std::size_t>(put);
                // Endless input starts over: after all 4 bytes of a 4-byte input, written returns
                // to 0 and the pipe stays open.
                if (limits.endlessInput && written == input.size()) written = 0;
                const bool stopped = put < 0 && errno != EAGAIN && errno != EINTR;  // the child stopped reading
                if (stopped || (!limits.endlessInput && written == input.size())) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (fds[i].fd == outFd ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    close(fds[i].fd);
                    (fds[i].fd == outFd ? outFd : errFd) = -1;
                }
            }
        }
    }
    if (inFd >= 0) close(inFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 stays 3; death by signal 9 becomes 137, as in a shell.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace testutil
