/*
 * Reads 32-bit integers and single operators from a stream that a fill callback delivers block by
 * block. The buffer always ends in zero padding, which stops white-space scans and lets the fast
 * parser run at the end of the input. Numbers it cannot take, such as those near a block's end, go
 * to a byte-wise path. All calls share one read position, so they consume the input in order.
 */
#include "reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "number_read.h"

namespace genref {

Reader::Reader(FillFn fill, void* context, std::size_t block)
    : fill_(fill), context_(context), block_(block == 0 ? 1 : block) {
    buffer_ = static_cast<char*>(std::malloc(block_ + kPadding));
    if (buffer_ == nullptr) {  // still correct, only slower
        buffer_ = fallback_;
        block_ = sizeof fallback_ - kPadding;
    }
    // readInts looks at *pos_ before any refill, so the empty buffer needs its padding too.
    std::memset(buffer_, 0, kPadding);
    pos_ = buffer_;
    end_ = buffer_;
}

Reader::~Reader() {
    if (buffer_ != fallback_) std::free(buffer_);
}

std::size_t Reader::fillFromFd(void* fd, char* dst, std::size_t capacity) {
    const int descriptor = *static_cast<int*>(fd);
    for (;;) {
        const ssize_t got = ::read(descriptor, dst, capacity);
        if (got >= 0) return static_cast<std::size_t>(got);
        // Any other read error returns 0, which refill takes as the end of the input.
        if (errno != EINTR) return 0;
    }
}

// Overwrites the buffer from its start, so call it only once pos_ has reached end_. After one
// empty fill the callback is not asked again.
bool Reader::refill() {
    if (atEnd_) return false;
    const std::size_t got = fill_(context_, buffer_, block_);
    pos_ = buffer_;
    end_ = buffer_ + got;
    std::memset(buffer_ + got, 0, kPadding);
    if (got == 0) atEnd_ = true;
    return got != 0;
}

// Byte at a time, refilling as it goes; handles numbers that cross a block
// boundary and numbers of any length.
bool Reader::readIntSlow(int32_t* out) {
    auto peek = [this]() -> int {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*pos_);
    };
    int c = peek();
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        ++pos_;
        c = peek();
    }
    if (c < 0 || !isDigit(static_cast<unsigned char>(c))) return false;
    uint64_t magnitude = 0;
    do {
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot wrap however many digits follow;
        // leading zeros do no harm.
        if (magnitude > 2147483648u) return false;
        ++pos_;
        c = peek();
    } while (c >= 0 && isDigit(static_cast<unsigned char>(c)));
    if (!negative && magnitude > 2147483647u) return false;
    // For -2147483648 the magnitude is 2147483648, and 0u - bits gives the same bit pattern, which
    // is the smallest int32_t.
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    *out = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

bool Reader::readInt(int32_t* out) {
    for (;;) {
        while (pos_ < end_ && isSpace(static_cast<unsigned char>(*pos_))) ++pos_;
        if (pos_ < end_) break;
        if (!refill()) return false;
    }
    // The fast step needs 16 readable bytes; at the end of the input the zero
    // padding provides them.
    if (atEnd_ || end_ - pos_ >= 16) {
        const ParseStatus status = parseIntFast(pos_, out);
        if (status != ParseStatus::TooLong) return status == ParseStatus::Ok;
    }
    return readIntSlow(out);
}

int64_t Reader::readInts(int32_t* dst, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        // Bulk loop: stays while 16 bytes are readable after the white space.
        const char* p = pos_;
        while (done < count) {
            while (isSpace(static_cast<unsigned char>(*p))) ++p;  // the padding stops it
            // Too near the block's end: readInt below takes this one number, refilling if needed,
            // and then the bulk loop resumes.
            if (!atEnd_ && end_ - p < 16) break;
            const ParseStatus status = parseIntFast(p, dst + done);
            if (status == ParseStatus::Ok) {
                ++done;
                continue;
            }
            if (status == ParseStatus::NotNumber) {
                pos_ = p;
                return done;
            }
            break;
        }
        pos_ = p;
        if (done == count) break;
        if (!readInt(dst + done)) return done;
        ++done;
    }
    return done;
}

int Reader::scanOperator() {
    for (;;) {
        if (pos_ == end_ && !refill()) return kEnd;
        // The character is consumed even when the result is kBad; a tab counts as bad here.
        const char c = *pos_++;
        if (c == ' ' || c == '\n') continue;
        if (c == '+' || c == '-' || c == '*') return c;
        return kBad;
    }
}

}  // namespace genref
