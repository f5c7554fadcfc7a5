#include "writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/cpu_features.h"
#include "number_write_avx2.h"

namespace genref {

namespace {

// Writer::putInts with the run writer given: runs of values that fit the
// smallest room (two of the vector writer's eights), so that the writing
// works on a local pointer instead of the cursor. Always inlined, so that
// the loop is compiled for the run writer's processor features.
template <char* (*WriteRun)(char*, const int32_t*, int64_t)>
[[gnu::always_inline]] inline void putIntsWith(Writer& out, const int32_t* values, int64_t count, char last) {
    constexpr int64_t kRun = 16;
    static_assert(kRun * kIntBlankBytes <= static_cast<int64_t>(Writer::kMinRoom));
    int64_t j = 0;
    char* q;
    do {  // at least one value
        q = out.room(static_cast<std::size_t>(kRun * kIntBlankBytes));
        q = WriteRun(q, values + j, count - j < kRun ? count - j : kRun);
        out.commit(q);
        j += kRun;
    } while (j < count);
    q[-1] = last;  // the last blank, in the buffer since the last commit
}

void putIntsPlain(Writer& out, const int32_t* values, int64_t count, char last) {
    putIntsWith<writeIntsBlankPlain>(out, values, count, last);
}

#if GENREF_X86
GENREF_TARGET_AVX2 void putIntsAvx2(Writer& out, const int32_t* values, int64_t count, char last) {
    putIntsWith<avx2::writeIntsBlank>(out, values, count, last);
}
#endif

struct IntsWriter {
    void (*put)(Writer& out, const int32_t* values, int64_t count, char last);
    const char* name;
};

const IntsWriter& chosenIntsWriter() {
#if GENREF_X86
    static const IntsWriter chosen =
        cpu::avx2() ? IntsWriter{putIntsAvx2, "avx2-eights"} : IntsWriter{putIntsPlain, "plain"};
#else
    static const IntsWriter chosen{putIntsPlain, "plain"};
#endif
    return chosen;
}

}  // namespace

const char* intsWriterName() { return chosenIntsWriter().name; }

void Writer::putInts(const int32_t* values, int64_t count, char last) {
    chosenIntsWriter().put(*this, values, count, last);
}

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
