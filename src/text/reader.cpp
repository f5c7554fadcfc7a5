// The byte reader, in the order a number travels:
//   the buffer: construction, the scan, the byte sources, refill, and where
//     the reader stops after a failure;
//   one number: readInt's way to readNumberAt, the word steps of
//     number_read.h where the bytes lie in the buffer, and readIntPlain for
//     everything else: the only code that reads across the buffer's end;
//   runs of numbers: readInts, with the runs of its scan (number_scans.h);
//   numbers found ahead for readInt (the block scans);
//   the operator scan across the buffer's end.
#include "reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "number_read.h"

namespace genref {

// ---------------------------------------------------------------------------
// The buffer

Reader::Reader(FillFn fill, void* context, std::size_t readSize)
    : fill_(fill), context_(context), readSize_(readSize == 0 ? 1 : readSize) {
    static_assert(kPadding >= 8, "the word steps read up to one word past the end of the input");
    static_assert(kPadding >= kScanLookBehind, "the scans look back before where they start");
    if (readSize_ > SIZE_MAX - 2 * kPadding) readSize_ = SIZE_MAX - 2 * kPadding;
    storage_ = static_cast<char*>(std::malloc(kPadding + readSize_ + kPadding));
    if (storage_ == nullptr) {
        storage_ = fallback_;
        readSize_ = kFallbackReadSize;
    }
    std::memset(storage_, 0, 2 * kPadding);
    buffer_ = storage_ + kPadding;
    pos_ = buffer_;
    end_ = buffer_;
    foundScanned_ = buffer_;
}

Reader::~Reader() {
    if (storage_ != fallback_) std::free(storage_);
}

void Reader::useNumberScan(NumberScan scan) {
    scan_ = supportedFrom(scan);
    runs_ = &scanRuns(scan_);
    forgetFoundAhead();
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

// Reads the next kReadSize bytes (at most) once everything buffered is
// consumed (pos_ == end_); false at the end of the stream, after which the
// source is never asked again.
bool Reader::refill() {
    if (atEnd_) return false;
    base_ += static_cast<uint64_t>(end_ - buffer_);
    const std::size_t got = fill_(context_, buffer_, readSize_);
    pos_ = buffer_;
    end_ = buffer_ + got;
    std::memset(buffer_ + got, 0, kPadding);
    forgetFoundAhead();  // it lay in the old contents
    if (got == 0) atEnd_ = true;
    return got != 0;
}

// After a failed number: the reader keeps no bytes, stands at input offset
// `at` and finds the end of the input from now on. Returns false, for the
// failing call to return.
bool Reader::stop(uint64_t at) {
    base_ = at;
    pos_ = buffer_;
    end_ = buffer_;
    std::memset(buffer_, 0, kPadding);
    forgetFoundAhead();
    atEnd_ = true;
    return false;
}

// ---------------------------------------------------------------------------
// One number

// readInt after the white space, where no number found ahead starts at p.
bool Reader::readIntAt(const char* p, int32_t* out) {
    if (runs_->scanAhead != nullptr && lookUpFoundAhead(p, out)) return true;
    return readNumberAt(p, out);
}

// readInts' single number: readInt without the numbers found ahead, since
// readInts finds its own.
bool Reader::readIntHere(int32_t* out) {
    const char* p = pos_;
    while (isSpace(static_cast<unsigned char>(*p))) ++p;
    return readNumberAt(p, out);
}

// The number whose first byte is p (the white space before it skipped). The
// word steps read it where their reach lies in the buffer, or the input ends
// within it (the zero padding standing in for the rest): one word for up to
// seven digits, two for up to fifteen. Everything else, and every number
// under the plain scan, goes byte by byte.
bool Reader::readNumberAt(const char* p, int32_t* out) {
    const std::ptrdiff_t left = end_ - p;
    if (!runs_->wordSteps || left == 0 || (left < kShortStepReach && !atEnd_)) return readIntPlain(p, out);
    const char* after = p;
    ParseStatus status = parseIntFast(after, out);
    if (status == ParseStatus::TooLong && (left >= kLongStepReach || atEnd_)) {
        status = parseIntLong(after, end_, atEnd_, out);
    }
    switch (status) {
        case ParseStatus::Ok: pos_ = after; return true;
        case ParseStatus::NotNumber: return stop(offsetOf(p));
        case ParseStatus::TooLong: break;
    }
    return readIntPlain(p, out);  // sixteen digits or more, or digits up to the buffer's end
}

// Byte by byte from p, refilling as it goes: white space up to the buffer's
// end and past it, then a number that may cross the buffer's end (more than
// once, for short reads) and be of any length. Its characters are gathered
// in a small copy that the plain loop, parseIntPlain, then reads. Leading
// zeros after the first are left out of the copy (they change nothing), and
// so are digits after the eleventh that counts: eleven are too many for the
// signed 32-bit range already, so the plain loop rejects the copy as it
// would the whole number.
bool Reader::readIntPlain(const char* p, int32_t* out) {
    pos_ = p;
    // The byte at pos_, refilling where the buffer ends; -1 at the end of the input.
    const auto peek = [this]() -> int {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*pos_);
    };
    int c = peek();
    while (c >= 0 && isSpace(static_cast<unsigned char>(c))) {
        ++pos_;
        c = peek();
    }
    const uint64_t start = offset();
    char copy[1 + 1 + 11];  // a sign, one leading zero, eleven digits
    std::size_t n = 0;
    if (c == '-' || c == '+') {
        copy[n++] = static_cast<char>(c);
        ++pos_;
        c = peek();
    }
    if (c == '0') {
        copy[n++] = '0';
        do {
            ++pos_;
            c = peek();
        } while (c == '0');
    }
    while (n < sizeof copy && c >= 0 && isDigit(static_cast<unsigned char>(c))) {
        copy[n++] = static_cast<char>(c);
        ++pos_;
        c = peek();
    }
    const char* after = copy;
    if (parseIntPlain(after, copy + n, out) != ParseStatus::Ok) return stop(start);
    return true;
}

// ---------------------------------------------------------------------------
// Runs of numbers

int64_t Reader::readInts(int32_t* dst, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        done += takeRun(dst + done, count - done);
        if (done == count) break;
        // What the scan leaves: the buffer's end, long numbers, numbers
        // joined by a sign, the end of the input, and bad input.
        if (!readIntHere(dst + done)) return done;
        ++done;
    }
    return done;
}

// ---------------------------------------------------------------------------
// Numbers found ahead for readInt (the block scans)

// Drops the numbers found ahead that lie behind p, finds more when none is
// left there, and takes the one at p if there is one.
bool Reader::lookUpFoundAhead(const char* p, int32_t* out) {
    while (foundNext_ < foundCount_ && foundStart(foundNext_) < p) ++foundNext_;
    if (foundNext_ == foundCount_ && p >= foundScanned_) {
        if (aheadBackoff_.ready()) {
            findNumbersAhead(p);
        } else {
            aheadBackoff_.took(1);
        }
    }
    return takeFoundAhead(p, out);
}

// Finds the short numbers of the kScanAheadBlocks blocks from p, where the
// buffer holds that many.
void Reader::findNumbersAhead(const char* p) {
    constexpr std::ptrdiff_t kBytes = kScanBlockBytes * kScanAheadBlocks;
    if (end_ - p < kBytes) return;
    foundBase_ = p;
    foundScanned_ = p + kBytes;
    foundNext_ = 0;
    foundCount_ = runs_->scanAhead(p, foundValues_, foundSpans_);
    // Fewer than one number in eight bytes: long numbers, or text between
    // them that the scan does not take.
    if (foundCount_ >= kBytes / 8) {
        aheadBackoff_.good();
    } else {
        aheadBackoff_.poor();
    }
}

void Reader::forgetFoundAhead() {
    foundNext_ = 0;
    foundCount_ = 0;
    foundScanned_ = buffer_;
}

// ---------------------------------------------------------------------------
// The operator scan across the buffer's end

int Reader::scanOperatorAcrossReads() {
    for (;;) {
        if (pos_ == end_ && !refill()) return kEnd;
        const char c = *pos_++;
        if (c == ' ' || c == '\n') continue;
        if (c == '+' || c == '-' || c == '*') return c;
        return kBad;
    }
}

}  // namespace genref
