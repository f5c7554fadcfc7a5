/*
 * Makes pipes whose ends are close-on-exec and clear of the standard streams, and moves whole
 * buffers through descriptors. makePipe gets the raw ends from the system, passes each through
 * aboveStandardStreams and stores the results in Fd objects, which own them from then on. Failures
 * come back as an errno value, as false, or as -1 with errno set.
 */
#include "runner/descriptors.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace genref::runner::detail {

void Fd::close() {
    // The member becomes -1 before the system call, so a second close() or the destructor cannot
    // close a number that has since been given to another descriptor.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Closing the old descriptor may overwrite errno, which the caller needs when the move failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

int setCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return errno;
    return 0;
}

int setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    return 0;
}

bool unreadInPipe(int readEnd, std::size_t* count) {
    int unread = 0;
    if (ioctl(readEnd, FIONREAD, &unread) != 0 || unread < 0) return false;
    *count = static_cast<std::size_t>(unread);
    return true;
}

int makePipe(Pipe& pipe) {
    std::array<int, 2> fds{-1, -1};
#if defined(__linux__)
    if (pipe2(fds.data(), O_CLOEXEC) != 0) return errno;
#else
    if (::pipe(fds.data()) != 0) return errno;
    for (const int fd : fds) {
        if (const int error = setCloseOnExec(fd); error != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return error;
        }
    }
#endif
    pipe.read = Fd(aboveStandardStreams(fds[0]));
    // Moving the write end may change errno, so the read end's reason is kept first. If only one
    // end fails, the other stays owned by `pipe`.
    const int readError = errno;
    pipe.write = Fd(aboveStandardStreams(fds[1]));
    if (!pipe.read.isOpen()) return readError;
    if (!pipe.write.isOpen()) return errno;
    return 0;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // A pipe may take only part: of 10 bytes with 4 written, the next round offers the
        // remaining 6.
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

int descriptorLimit() {
    constexpr rlim_t kMost = rlim_t{1} << 20;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMost) {
        return static_cast<int>(kMost);
    }
    return static_cast<int>(limit.rlim_cur);
}

std::mutex& startMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace genref::runner::detail
