/*
 * Output gathers in one buffer, which goes to the sink when room() finds too little space or
 * flush() is called. The first sink error is kept. From then on the sink is not called again and
 * further output is dropped.
 */
#include "writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace genref {

Writer::Writer(SinkFn sink, void* context, std::size_t capacity) : sink_(sink), context_(context) {
    // Once emptied, the buffer must hold the largest request room() allows.
    if (capacity < kMinRoom) capacity = kMinRoom;
    buffer_ = static_cast<char*>(std::malloc(capacity));
    if (buffer_ == nullptr) {  // still correct, only slower
        buffer_ = fallback_;
        capacity = sizeof fallback_;
    }
    cursor_ = buffer_;
    limit_ = buffer_ + capacity;
}

// Does not flush: bytes still buffered are lost unless flush() ran first.
Writer::~Writer() {
    if (buffer_ != fallback_) std::free(buffer_);
}

int Writer::sinkToFd(void* fd, const char* data, std::size_t size) {
    return writeAll(::write, *static_cast<int*>(fd), data, size);
}

int Writer::writeAll(WriteFn writeOnce, int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = writeOnce(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (put == 0) return EIO;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return 0;
}

void Writer::flushBuffer() {
    if (error_ == 0 && cursor_ != buffer_)
        error_ = sink_(context_, buffer_, static_cast<std::size_t>(cursor_ - buffer_));
    // Emptied after an error too, so that room() can still hand out space.
    cursor_ = buffer_;
}

int Writer::flush() {
    flushBuffer();
    return error_;
}

void Writer::putText(const char* text) {
    std::size_t size = std::strlen(text);
    while (size > 0) {
        // room() promises at most kMinRoom bytes, so a text of 600 goes as 256, 256 and 88.
        std::size_t chunk = size < kMinRoom ? size : kMinRoom;
        char* p = room(chunk);
        std::memcpy(p, text, chunk);
        commit(p + chunk);
        text += chunk;
        size -= chunk;
    }
}

}  // namespace genref
