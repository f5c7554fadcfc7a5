#include "runner/usage.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <dirent.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace genref::runner::detail {

namespace {

#if defined(__linux__)
// The first bytes of a small file (of /proc), NUL-ended; false when it
// cannot be read.
template <std::size_t N>
bool readSmallFile(const char* path, std::array<char, N>& text) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = 0;
    do {
        got = read(fd, text.data(), text.size() - 1);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got < 0) return false;
    text[static_cast<std::size_t>(got)] = '\0';
    return true;
}

// Whether /proc/PID/stat says that the process is in `group`.
bool inGroup(const char* pid, pid_t group) {
    std::array<char, 64> path{};
    std::snprintf(path.data(), path.size(), "/proc/%s/stat", pid);
    std::array<char, 512> stat{};
    if (!readSmallFile(path.data(), stat)) return false;
    // "PID (NAME) STATE PPID PGRP ...": the name may hold anything, even
    // parentheses and spaces, but ends at the last ')'.
    const char* end = std::strrchr(stat.data(), ')');
    if (end == nullptr || end[1] != ' ' || end[2] == '\0' || end[3] != ' ') return false;
    char* after = nullptr;
    std::strtol(end + 4, &after, 10);  // the parent
    if (after == end + 4) return false;
    const char* pgrp = after;
    const long id = std::strtol(pgrp, &after, 10);
    return after != pgrp && id == group;
}

// The processes of `group`, counted up to `most` + 1.
uint64_t groupMembers(pid_t group, uint64_t most) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    uint64_t members = 0;
    while (members <= most) {
        const dirent* entry = readdir(proc);
        if (entry == nullptr) break;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (inGroup(entry->d_name, group)) ++members;
    }
    closedir(proc);
    return members;
}
#endif

std::string fixed2(double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.2f", value);
    return text.data();
}

std::string bytesWords(uint64_t bytes) {
    constexpr uint64_t kKiB = 1024;
    constexpr uint64_t kMiB = kKiB * 1024;
    if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

CpuClock::CpuClock([[maybe_unused]] pid_t pid) {
#if defined(__linux__)
    valid_ = clock_getcpuclockid(pid, &clock_) == 0;
#endif
}

double CpuClock::seconds() const {
#if defined(__linux__)
    timespec now{};
    if (valid_ && clock_gettime(clock_, &now) == 0) {
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
#endif
    return -1;
}

uint64_t systemTasks() {
#if defined(__linux__)
    // "0.52 0.58 0.59 3/254 12345": the tasks that run now, of all tasks.
    std::array<char, 128> loadavg{};
    if (!readSmallFile("/proc/loadavg", loadavg)) return 0;
    const char* slash = std::strchr(loadavg.data(), '/');
    if (slash == nullptr) return 0;
    return std::strtoull(slash + 1, nullptr, 10);
#else
    return 0;
#endif
}

uint64_t processLimitFor(uint64_t processes) {
    if (processes == 0) return 0;
    const uint64_t tasks = systemTasks();
    return tasks == 0 ? 0 : tasks + processes;
}

#if defined(__linux__)
GroupCensus::GroupCensus(pid_t group, uint64_t limit) : group_(group), limit_(limit), countedTasks_(systemTasks()) {}
#else
GroupCensus::GroupCensus(pid_t, uint64_t) {}
#endif

bool GroupCensus::overLimit() {
#if defined(__linux__)
    if (limit_ == 0 || group_ <= 0 || countedTasks_ == 0) return false;
    // The group has gained at most what the system has, plus what other
    // processes gave back meanwhile (which a later count catches).
    const uint64_t tasks = systemTasks();
    if (tasks < countedTasks_) {
        // Others ended: the group may have grown by more than the system.
        countedTasks_ = tasks;
        return false;
    }
    if (tasks - countedTasks_ <= limit_ - countedMembers_) return false;
    countedMembers_ = groupMembers(group_, limit_);
    countedTasks_ = tasks;
    if (countedMembers_ > limit_) return true;
    // (A group that is gone, or was never counted, holds its leader.)
    if (countedMembers_ == 0) countedMembers_ = 1;
#endif
    return false;
}

std::string cpuLimitWords(double seconds) { return "it used more than " + fixed2(seconds) + " s of CPU time"; }

std::string wallLimitWords(double wallSeconds, double cpuSeconds) {
    return "it was still running after " + fixed2(wallSeconds) + " s (wall clock), having used " + fixed2(cpuSeconds) +
           " s of CPU time";
}

std::string processLimitWords(uint64_t processes) {
    return "it had more than " + std::to_string(processes) + (processes == 1 ? " process" : " processes") + " at once";
}

std::string fileLimitWords(uint64_t bytes) { return "it tried to write a file larger than " + bytesWords(bytes); }

std::string outputLimitWords(uint64_t bytes) {
    return "it wrote more than " + bytesWords(bytes) + " to standard output";
}

}  // namespace genref::runner::detail
