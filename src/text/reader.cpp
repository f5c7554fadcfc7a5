#include "reader.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "number_read.h"
#include "number_scan_avx512.h"
#include "number_scan_ssse3.h"

namespace genref {

Reader::Reader(FillFn fill, void* context, std::size_t block)
    : fill_(fill), context_(context), block_(block == 0 ? 1 : block) {
    storage_ = static_cast<char*>(std::malloc(kPadding + block_ + kPadding));
    if (storage_ == nullptr) {  // still correct, only slower
        storage_ = fallback_;
        block_ = sizeof fallback_ - 2 * kPadding;
    }
    std::memset(storage_, 0, 2 * kPadding);
    buffer_ = storage_ + kPadding;
    pos_ = buffer_;
    queueScanned_ = buffer_;
    end_ = buffer_;
}

Reader::~Reader() {
    if (storage_ != fallback_) std::free(storage_);
}

std::size_t Reader::fillFromFd(void* fd, char* dst, std::size_t capacity) {
    const int descriptor = *static_cast<int*>(fd);
    for (;;) {
        const ssize_t got = ::read(descriptor, dst, capacity);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return 0;
    }
}

std::size_t Reader::fillFromMemory(void* source, char* dst, std::size_t capacity) {
    MemorySource& m = *static_cast<MemorySource*>(source);
    std::size_t n = m.size - m.pos;
    if (n > m.chunk) n = m.chunk;
    if (n > capacity) n = capacity;
    if (n > 0) std::memcpy(dst, m.data + m.pos, n);
    m.pos += n;
    return n;
}

bool Reader::refill() {
    if (atEnd_) return false;
    const std::size_t got = fill_(context_, buffer_, block_);
    pos_ = buffer_;
    end_ = buffer_ + got;
    std::memset(buffer_ + got, 0, kPadding);
    // What was scanned ahead lay in the old contents.
    queueNext_ = 0;
    queueCount_ = 0;
    queueScanned_ = buffer_;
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
        if (magnitude > 2147483648u) return false;
        ++pos_;
        c = peek();
    } while (c >= 0 && isDigit(static_cast<unsigned char>(c)));
    if (!negative && magnitude > 2147483647u) return false;
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    *out = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

// readInt where the number at p (the first byte after white space) is not
// the next one scanned ahead: drops what lies behind p, scans ahead when
// nothing there is left, else parses one number.
bool Reader::readIntAt(const char* p, int32_t* out) {
    while (queueNext_ < queueCount_ && queuedStart(queueNext_) < p) ++queueNext_;
    if (queueNext_ == queueCount_ && p >= queueScanned_) {
        if (queueBackoff_.ready()) {
            scanAhead(p);
        } else {
            queueBackoff_.took(1);
        }
    }
    if (takeQueued(p, out)) return true;
    return parseAt(p, out);
}

// Fills the queue with the numbers of the blocks from p, where there are
// enough bytes and the block step is in use.
void Reader::scanAhead([[maybe_unused]] const char* p) {
#if GENREF_X86
    static_assert(kPadding >= avx512::kLookBehind && kQueueRoom >= avx512::scanRoom(kQueueBlocks));
    constexpr std::ptrdiff_t kBytes = std::ptrdiff_t{64} * kQueueBlocks;
    if (scan_ != NumberScan::Blocks || end_ - p < kBytes) return;
    queueBase_ = p;
    queueScanned_ = p + kBytes;
    queueNext_ = 0;
    queueCount_ = avx512::scanNumbers(p, kQueueBlocks, queueValues_, queueSpans_);
    // Fewer than one number in eight bytes: long numbers, or text between
    // them that the scan does not take.
    if (queueCount_ >= kBytes / 8) {
        queueBackoff_.good();
    } else {
        queueBackoff_.poor();
    }
#endif
}

bool Reader::readIntRefill(int32_t* out) {
    for (;;) {
        while (pos_ < end_ && isSpace(static_cast<unsigned char>(*pos_))) ++pos_;
        if (pos_ < end_) break;
        if (!refill()) return false;
    }
    if (atEnd_ || end_ - pos_ >= 16) {
        const ParseStatus status = parseIntFast(pos_, out);
        if (status != ParseStatus::TooLong) return status == ParseStatus::Ok;
        return readIntLong(out);
    }
    return readIntSlow(out);
}

// The number at pos_ has eight digits or more: two words at a time where 16
// bytes follow it, else (and for sixteen digits or more) byte at a time.
bool Reader::readIntLong(int32_t* out) {
    if (atEnd_ || end_ - pos_ >= 17) {
        const ParseStatus status = parseIntLong(pos_, end_, atEnd_, out);
        if (status != ParseStatus::TooLong) return status == ParseStatus::Ok;
    }
    return readIntSlow(out);
}

Reader::NumberScan Reader::bestNumberScan() {
#if GENREF_X86
    if (cpu::avx512Scan()) return NumberScan::Blocks;
#endif
#if GENREF_X86
    if (cpu::ssse3()) return NumberScan::Windows;
#endif
    return NumberScan::Plain;
}

void Reader::useNumberScan(NumberScan scan) {
    const NumberScan best = bestNumberScan();
    scan_ = scan < best ? scan : best;
}

int64_t Reader::readInts(int32_t* dst, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        int64_t until = count;  // the simpler steps take numbers up to here
#if GENREF_X86
        if (scan_ == NumberScan::Blocks) {
            if (blocksBackoff_.ready()) {
                const int64_t got = avx512::parseBlocks(pos_, end_, dst + done, count - done);
                done += got;
                if (done == count) break;
                if (got >= 16) {
                    // Only the token that stopped them, then blocks again.
                    blocksBackoff_.good();
                    if (!readIntDirect(dst + done)) return done;
                    ++done;
                    continue;
                }
                // Few numbers: the text does not suit the blocks (long
                // numbers, say), or they ran out of bytes.
                if (end_ - pos_ < 128) {
                    blocksBackoff_.brief();
                } else {
                    blocksBackoff_.poor();
                }
            }
            if (blocksBackoff_.left < until - done) until = done + blocksBackoff_.left;
        }
#endif
        const int64_t before = done;
        bool windows = false;
#if GENREF_X86
        windows = scan_ != NumberScan::Plain;
        if (windows) done += ssse3::parseWindows(pos_, end_, dst + done, until - done);
#endif
        // A block scan pays off only for more than a few numbers.
        if (!windows && until - done >= 16) done += readIntsBulk(dst + done, until - done);
        if (done < count) {
            // Whatever the steps leave: buffer ends, long numbers, numbers
            // joined by a sign, and the end of the input.
            if (!readIntDirect(dst + done)) return done;
            ++done;
        }
        blocksBackoff_.took(done - before);
    }
    return done;
}

// Finds where numbers start with a white-space mask 64 bytes at a time and
// parses each at its start, so the work on one number does not wait for the
// length of the one before. Takes only numbers that white space ends, and
// stops at the first thing it does not take, leaving it to readInt.
int64_t Reader::readIntsBulk(int32_t* dst, int64_t count) {
    // Each block needs 64 bytes plus the 16 that the fast step may read from
    // a number that starts in its last byte.
    constexpr std::ptrdiff_t kNeed = 64 + 16;
    int64_t done = 0;
    const char* block = pos_;
    const char* resume = pos_;  // after the last number taken
    uint64_t before = 1;        // whether the byte before the block is white space
    while (end_ - block >= kNeed) {
        const uint64_t space = whitespaceMask(block);
        uint64_t starts = ~space & ((space << 1) | before);
        before = space >> 63;
        while (starts != 0) {
            const char* p = block + std::countr_zero(starts);
            starts &= starts - 1;
            const char* start = p;
            if (parseIntFast(p, dst + done) != ParseStatus::Ok || !isSpace(static_cast<unsigned char>(*p))) {
                pos_ = start;
                return done;
            }
            resume = p;
            if (++done == count) {
                pos_ = resume;
                return done;
            }
        }
        block += 64;
    }
    pos_ = resume > block ? resume : block;
    return done;
}

int Reader::scanOperatorRefill() {
    for (;;) {
        if (pos_ == end_ && !refill()) return kEnd;
        const char c = *pos_++;
        if (c == ' ' || c == '\n') continue;
        if (c == '+' || c == '-' || c == '*') return c;
        return kBad;
    }
}

}  // namespace genref
