// Descriptors as the runner uses them: owned, close-on-exec from their
// creation, and checked wherever the system can refuse.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

namespace genref::runner::detail {

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { close(); }

    int get() const { return fd_; }
    // The descriptor, no longer closed here.
    int release() { return std::exchange(fd_, -1); }
    bool isOpen() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// A descriptor at 3 or above (close-on-exec kept), closing `fd`: dup2 onto
// 0, 1 or 2 in the child then always makes a new descriptor, which exec
// leaves open. Only a process started with 0, 1 or 2 closed gets pipe ends
// below 3. -1 (errno set) when it fails.
int aboveStandardStreams(int fd);

// Both ends close-on-exec, at 3 or above; 0, or the errno of the failure.
int makePipe(Pipe& pipe);

// 0, or the errno of the failing fcntl.
int setCloseOnExec(int fd);
int setNonBlocking(int fd);

// The bytes written into a pipe and not yet read, asked of its read end
// (FIONREAD, which Linux and macOS answer for a pipe's read end); false when
// the system does not say.
bool unreadInPipe(int readEnd, std::size_t* count);

// Writes or reads all `size` bytes, retrying after signals; false at an
// error or the end of the stream.
bool writeAll(int fd, const void* data, std::size_t size);
bool readAll(int fd, void* data, std::size_t size);

// The bound for closing descriptors one by one where the system cannot
// close a range at once: the process's descriptor limit.
int descriptorLimit();

// Without pipe2, a pipe is close-on-exec only once fcntl has marked it: pipe
// creation and the start of a program are serialised, so that no run forks
// between the two. Elsewhere no lock is needed and this one is not taken.
std::mutex& startMutex();

}  // namespace genref::runner::detail
