#include "runner/process_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/syscall.h>
#endif

#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

// A path made of parts, NUL-ended, in a fixed buffer (no snprintf: it is
// not safe between fork and exec). Parts that do not fit are cut.
class Path {
public:
    Path& operator<<(const char* part) {
        while (*part != '\0' && used_ + 1 < text_.size()) text_[used_++] = *part++;
        text_[used_] = '\0';
        return *this;
    }
    Path& operator<<(long number) {
        std::array<char, 24> digits{};
        std::size_t n = 0;
        auto value = static_cast<unsigned long>(number < 0 ? 0 : number);
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && used_ + 1 < text_.size()) text_[used_++] = digits[--n];
        text_[used_] = '\0';
        return *this;
    }
    const char* text() const { return text_.data(); }

private:
    std::array<char, 96> text_{};
    std::size_t used_ = 0;
};

// Decimal digits at `text`, moved past; -1 when there are none.
long long digitsAt(const char*& text) {
    if (*text < '0' || *text > '9') return -1;
    long long value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    return value;
}

struct Entry {
    pid_t pid;
    pid_t parent;
    bool zombie;
    bool busy;       // running or runnable, or in an uninterruptible wait
    uint64_t ticks;  // utime, stime, cutime and cstime
};

// Memory from mmap, given back at the end of the scope.
class Mapped {
public:
    explicit Mapped(std::size_t bytes) : bytes_(bytes) {
        void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        at_ = at == MAP_FAILED ? nullptr : at;
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    ~Mapped() {
        if (at_ != nullptr) munmap(at_, bytes_);
    }
    template <typename T>
    T* as() const {
        return static_cast<T*>(at_);
    }

private:
    void* at_ = nullptr;
    std::size_t bytes_;
};

// Whether /proc/PID/stat can be read, with its parent, state and CPU time.
// "PID (NAME) STATE PPID PGRP SESSION TTY TPGID FLAGS MINFLT CMINFLT MAJFLT
// CMAJFLT UTIME STIME CUTIME CSTIME ...": the name may hold anything, but
// ends at the last ')'.
bool readStat(const char* pid, Entry* entry) {
    Path path;
    path << "/proc/" << pid << "/stat";
    std::array<char, 512> stat{};
    if (!readSmallFile(path.text(), stat)) return false;
    const char* end = std::strrchr(stat.data(), ')');
    if (end == nullptr || end[1] != ' ' || end[2] == '\0' || end[3] != ' ') return false;
    const char state = end[2];
    const char* field = end + 4;
    const long long ppid = digitsAt(field);
    const char* self = pid;
    const long long id = digitsAt(self);
    if (ppid < 0 || id <= 0) return false;
    // From the parent (the 4th field) on to the 17th; a field that is not
    // there counts as 0.
    uint64_t ticks = 0;
    for (int number = 5; number <= 17 && *field == ' '; ++number) {
        ++field;
        if (*field == '-') ++field;  // the terminal's group may be -1
        const long long value = digitsAt(field);
        if (value < 0) break;
        if (number >= 14) ticks += static_cast<uint64_t>(value);
    }
    *entry = Entry{static_cast<pid_t>(id), static_cast<pid_t>(ppid), state == 'Z' || state == 'X',
                   state == 'R' || state == 'D' || state == 'W', ticks};
    return true;
}

// Every process of /proc into `entries` (at most `room`); how many, or -1
// when /proc cannot be read.
long long scanProcesses(Entry* entries, long long room) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return -1;
    long long count = 0;
    alignas(8) std::array<char, 16384> buffer{};
    for (;;) {
        const long got = syscall(SYS_getdents64, proc, buffer.data(), buffer.size());
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            unsigned short length = 0;
            std::memcpy(&length, buffer.data() + at + 16, sizeof length);
            const char* name = buffer.data() + at + 19;
            at += length;
            if (name[0] < '0' || name[0] > '9' || count >= room) continue;
            if (readStat(name, &entries[count])) ++count;
        }
    }
    close(proc);
    return count;
}

// Calls `visit` on every process under `root` (its descendants, from the
// root down, a level at a time) until it returns false. One pass over
// /proc; false when /proc cannot be read.
template <typename Visit>
bool forEachDescendant(pid_t root, Visit visit) {
    const auto room = static_cast<long long>(systemTasks()) + 4096;
    const Mapped table(static_cast<std::size_t>(room) * (sizeof(Entry) + sizeof(pid_t)));
    Entry* entries = table.as<Entry>();
    if (entries == nullptr) return false;
    const long long count = scanProcesses(entries, room);
    if (count < 0) return false;
    // Children by parent. The pass is not one instant: should its pids make
    // a loop, the queue's room (one place per process) still ends it.
    std::sort(entries, entries + count, [](const Entry& a, const Entry& b) { return a.parent < b.parent; });
    auto* queue = reinterpret_cast<pid_t*>(entries + room);
    long long head = 0;
    long long tail = 0;
    queue[tail++] = root;
    while (head < tail) {
        const pid_t parent = queue[head++];
        const Entry* from =
            std::lower_bound(entries, entries + count, parent, [](const Entry& e, pid_t p) { return e.parent < p; });
        for (const Entry* e = from; e != entries + count && e->parent == parent; ++e) {
            if (!visit(*e)) return true;
            if (tail < room) queue[tail++] = e->pid;
        }
    }
    return true;
}

// The pids of this process's children, from its one thread's list, passed
// one at a time to `take`; false when the list cannot be read.
template <typename Take>
bool forEachChild(Take take) {
    const long self = getpid();
    Path path;
    path << "/proc/" << self << "/task/" << self << "/children";
    const int fd = open(path.text(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::array<char, 4096> buffer{};
    long long pid = 0;
    bool inNumber = false;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            if (c >= '0' && c <= '9') {
                pid = pid * 10 + (c - '0');
                inNumber = true;
            } else if (inNumber) {
                take(static_cast<pid_t>(pid));
                pid = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber) take(static_cast<pid_t>(pid));
    close(fd);
    return true;
}

// The same from one pass over /proc, for kernels that keep no such list.
template <typename Take>
bool forEachChildInProc(Take take) {
    const auto room = static_cast<long long>(systemTasks()) + 4096;
    const Mapped table(static_cast<std::size_t>(room) * sizeof(Entry));
    Entry* entries = table.as<Entry>();
    if (entries == nullptr) return false;
    const long long count = scanProcesses(entries, room);
    if (count < 0) return false;
    const pid_t self = getpid();
    for (long long i = 0; i < count; ++i) {
        if (entries[i].parent == self) take(entries[i].pid);
    }
    return true;
}
#endif

}  // namespace

uint64_t systemTasks() {
#if defined(__linux__)
    // "0.52 0.58 0.59 3/254 12345": the tasks that run now, of all tasks.
    std::array<char, 128> loadavg{};
    if (!readSmallFile("/proc/loadavg", loadavg)) return 0;
    const char* slash = std::strchr(loadavg.data(), '/');
    if (slash == nullptr) return 0;
    const char* tasks = slash + 1;
    const long long count = digitsAt(tasks);
    return count < 0 ? 0 : static_cast<uint64_t>(count);
#else
    return 0;
#endif
}

int killChildren([[maybe_unused]] pid_t spare, [[maybe_unused]] const pid_t* keep, [[maybe_unused]] int kept) {
#if defined(__linux__)
    int signalled = 0;
    const auto take = [&](pid_t pid) {
        if (pid == spare || std::find(keep, keep + kept, pid) != keep + kept) return;
        kill(pid, SIGKILL);
        ++signalled;
    };
    if (forEachChild(take) || forEachChildInProc(take)) return signalled;
#endif
    return -1;
}

bool mayHaveOtherChildren([[maybe_unused]] pid_t besides) {
#if defined(__linux__)
    bool other = false;
    if (forEachChild([&](pid_t pid) { other = other || pid != besides; })) return other;
#endif
    return true;
}

uint64_t countDescendants([[maybe_unused]] pid_t root, [[maybe_unused]] uint64_t most, [[maybe_unused]] bool zombies) {
    uint64_t found = 0;
#if defined(__linux__)
    if (most == 0) return 0;
    forEachDescendant(root, [&](const Entry& e) {
        if (zombies || !e.zombie) ++found;
        return found < most;
    });
#endif
    return found;
}

int64_t bytesWritten([[maybe_unused]] pid_t pid) {
#if defined(__linux__)
    Path path;
    path << "/proc/" << static_cast<long>(pid) << "/io";
    std::array<char, 512> text{};
    if (!readSmallFile(path.text(), text)) return -1;
    const char* at = std::strstr(text.data(), "wchar: ");
    if (at == nullptr) return -1;
    at += 7;
    const long long value = digitsAt(at);
    return value < 0 ? -1 : value;
#else
    return -1;
#endif
}

Activity activityUnder([[maybe_unused]] pid_t root) {
    Activity activity;
#if defined(__linux__)
    forEachDescendant(root, [&](const Entry& e) {
        ++activity.processes;
        activity.ticks += e.ticks;
        activity.busy = activity.busy || e.busy;
        clockid_t clock{};
        timespec used{};
        if (clock_getcpuclockid(e.pid, &clock) == 0 && clock_gettime(clock, &used) == 0) {
            activity.cpuNanoseconds +=
                static_cast<uint64_t>(used.tv_sec) * 1000000000U + static_cast<uint64_t>(used.tv_nsec);
        }
        const int64_t written = bytesWritten(e.pid);
        if (written > 0) activity.written += static_cast<uint64_t>(written);
        return true;
    });
#endif
    return activity;
}

TreeCensus::TreeCensus(pid_t root, uint64_t limit) : root_(root), limit_(limit), countedTasks_(systemTasks()) {}

bool TreeCensus::overLimit() {
    if (limit_ == 0 || root_ <= 0 || countedTasks_ == 0) return false;
    // The run has gained at most what the system has, plus what other
    // processes gave back meanwhile (which a later count catches).
    const uint64_t tasks = systemTasks();
    if (tasks < countedTasks_) {
        // Others ended: the run may have grown by more than the system.
        countedTasks_ = tasks;
        return false;
    }
    if (tasks - countedTasks_ <= limit_ - countedMembers_) return false;
    // The keeper itself is no process of the run.
    countedMembers_ = countDescendants(root_, limit_ + 1, true);
    countedTasks_ = tasks;
    if (countedMembers_ > limit_) return true;
    if (countedMembers_ == 0) countedMembers_ = 1;
    return false;
}

}  // namespace genref::runner::detail
