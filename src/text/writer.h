// Buffered output in large blocks, with fast integer formatting.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "number_write.h"

namespace genref {

// The name of the way Writer::putInts writes on this processor:
// "avx2-eights" (number_write_avx2.h) or "plain" (writeIntsBlankPlain of
// number_write.h).
const char* intsWriterName();

class Writer {
public:
    // Writes all `size` bytes; returns an errno value, or 0 on success.
    using SinkFn = int (*)(void* context, const char* data, std::size_t size);

    static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

    Writer(SinkFn sink, void* context, std::size_t capacity = kDefaultCapacity);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Sink of a file descriptor (`fd` points to it): writeAll with the
    // system's write.
    static int sinkToFd(void* fd, const char* data, std::size_t size);

    // write(2), or a stand-in that keeps its contract (tests).
    using WriteFn = ssize_t (*)(int fd, const void* data, std::size_t size);

    // Writes all `size` bytes to `fd` with `writeOnce`, retrying interrupted and
    // partial writes. Returns 0, the errno value of the first failed write,
    // or EIO for a write that took none of the bytes: nothing says that
    // asking again would ever take more, so asking again could go on for
    // ever.
    static int writeAll(WriteFn writeOnce, int fd, const char* data, std::size_t size);

    // Returns room for at least `size` bytes (at most kMinRoom) at the end of
    // the buffered data; commit() then says where the written bytes end.
    static constexpr std::size_t kMinRoom = 256;
    char* room(std::size_t size) {
        if (static_cast<std::size_t>(limit_ - cursor_) < size) flushBuffer();
        return cursor_;
    }
    void commit(char* end) { cursor_ = end; }

    void putChar(char c) { *room(1) = c, ++cursor_; }
    void putInt(int32_t v) { commit(writeInt(room(kIntRoom), v)); }
    void putText(const char* text);
    // The `count` values at `values` (at least one), a blank after each but
    // the last and `last` after that: a row of a matrix.
    void putInts(const int32_t* values, int64_t count, char last);

    // Hands everything buffered to the sink. Returns 0, or the errno value of
    // the first failed write; after a failure nothing more is written.
    int flush();
    int error() const { return error_; }

private:
    void flushBuffer();

    SinkFn sink_;
    void* context_;
    char* buffer_;
    char* cursor_;
    char* limit_;
    int error_ = 0;
    char fallback_[kMinRoom];
};

}  // namespace genref
