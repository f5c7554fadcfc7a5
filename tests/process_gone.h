// Whether a process has ended, for tests that start programs and check that
// nothing of them stays behind.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace testutil {

// No such process, or (on Linux) a zombie that no one has reaped yet: the
// init process of a container may leave orphans unreaped for a long time.
inline bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
#if defined(__linux__)
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state == 'Z' || state == 'X';
#else
    return false;
#endif
}

}  // namespace testutil
