// Whether a process has ended, for tests that start programs and check that
// nothing of them stays behind.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace testutil {

// The text of a small file of /proc, or "" when it cannot be read. A process
// may end between the open and the read, which then fails with ESRCH; a file
// stream would throw there.
inline std::string procFileText(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            text.clear();
            break;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// No such process, or (on Linux) a zombie that no one has reaped yet: the
// init process of a container may leave orphans unreaped for a long time.
inline bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
#if defined(__linux__)
    const std::string text = procFileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
#else
    return false;
#endif
}

}  // namespace testutil
