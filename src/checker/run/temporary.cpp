#include "checker/run/temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace genref::checker {

const int kSignalsThatEnd[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                               SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
const std::size_t kSignalsThatEndCount = std::size(kSignalsThatEnd);

namespace {

// The folders a signal removes, as fixed buffers that a signal handler may
// read: a slot is in use once its path is written and `used` is set.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kLongestPath = 4096;
char gFolders[kSlots][kLongestPath];
std::atomic<bool> gUsed[kSlots];
std::mutex gSlotsLock;

// Removes what the folder holds and the folder, with calls a signal
// handler may make. What a program still running writes there meanwhile is
// removed by the next pass.
void removeFolder(const char* path) {
    for (int pass = 0; pass < 3; ++pass) {
        const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) return;
#if defined(__linux__)
        alignas(8) char buffer[4096];
        for (;;) {
            const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                // struct linux_dirent64: inode, offset, record length, type, name.
                unsigned short length = 0;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                    if (::unlinkat(dir, name, 0) != 0) ::unlinkat(dir, name, AT_REMOVEDIR);
                }
                at += length;
            }
        }
#else
        // No getdents here: the directory stream, which a handler is not
        // promised, at the end of a checker that ends anyway.
        if (DIR* d = ::fdopendir(::dup(dir))) {
            while (const dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                    if (::unlinkat(dir, e->d_name, 0) != 0) ::unlinkat(dir, e->d_name, AT_REMOVEDIR);
                }
            }
            ::closedir(d);
        }
#endif
        ::close(dir);
        if (::rmdir(path) == 0) return;
    }
}

extern "C" void removeOnSignal(int signal) {
    const int saved = errno;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (gUsed[i].load()) removeFolder(gFolders[i]);
    }
    errno = saved;
    std::signal(signal, SIG_DFL);  // NOLINT(cert-msc54-cpp): ends as the signal would have
    ::raise(signal);
}

// The handler, for each signal left at its default (one ignored stays so:
// the checker was started to outlive it).
void handleSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : kSignalsThatEnd) {
            struct sigaction before {};
            if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) continue;
            struct sigaction a {};
            a.sa_handler = removeOnSignal;
            sigemptyset(&a.sa_mask);
            ::sigaction(signal, &a, nullptr);
        }
    });
}

std::string lowerCase(std::string words) {
    if (!words.empty() && words.front() >= 'A' && words.front() <= 'Z') words.front() += 'a' - 'A';
    return words;
}

}  // namespace

std::string temporaryRoot() {
    const char* value = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): read before any thread starts
    return value != nullptr && *value != '\0' ? value : "/tmp";
}

TemporaryFolder::TemporaryFolder(const char* prefix) {
    const std::string root = temporaryRoot();
    std::string pattern = (std::filesystem::path(root) / prefix).string() + "-XXXXXX";
    if (pattern.size() >= kLongestPath) {
        why_ = "the temporary folder's name would be too long (TMPDIR is " + root + ")";
        return;
    }
    if (::mkdtemp(pattern.data()) == nullptr) {
        const char* given = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
        why_ = (given != nullptr && *given != '\0' ? "TMPDIR is " + root : "the folder " + root) + ": " +
               lowerCase(std::generic_category().message(errno)) + " (set TMPDIR to a folder you may write in)";
        return;
    }
    path_ = pattern;
    handleSignals();
    const std::lock_guard<std::mutex> guard(gSlotsLock);
    for (slot_ = 0; slot_ < kSlots && gUsed[slot_].load(); ++slot_) {
    }
    if (slot_ == kSlots) return;  // more than there are slots: removed at the end alone
    std::memcpy(gFolders[slot_], path_.c_str(), path_.size() + 1);
    gUsed[slot_] = true;
}

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    if (slot_ < kSlots) {
        const std::lock_guard<std::mutex> guard(gSlotsLock);
        gUsed[slot_] = false;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace genref::checker
