// Buffered reading of the solver's input: numbers by the "%d" rules and the
// single-character operator scan, over a byte source read in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "number_read.h"
#include "white_space.h"

namespace genref {

// How long to leave a vector step alone after it did poorly: the pause
// doubles with each poor try (up to a limit) and ends at the first good one,
// so that text the step does not suit soon stops paying for it. Processors
// that lower their clock while wide vector code runs then also keep such text
// at full speed.
struct Backoff {
    static constexpr int64_t kFirst = 64;
    static constexpr int64_t kLast = int64_t{1} << 20;
    int64_t pause = kFirst;  // numbers left to the simpler steps after the next poor try
    int64_t left = 0;        // numbers still to leave to them
    bool ready() const { return left <= 0; }
    void good() { pause = kFirst; }
    void poor() {
        left = pause;
        pause = pause < kLast ? 2 * pause : kLast;
    }
    void brief() { left = kFirst; }  // for a reason other than the text: the buffer's end
    void took(int64_t numbers) { left -= numbers; }
};

class Reader {
public:
    // Fills `dst` with up to `capacity` bytes; returns 0 at the end of the
    // stream (a read error counts as the end).
    using FillFn = std::size_t (*)(void* context, char* dst, std::size_t capacity);

    static constexpr std::size_t kDefaultBlock = std::size_t{1} << 20;

    Reader(FillFn fill, void* context, std::size_t block = kDefaultBlock);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reader of a file descriptor, retrying interrupted reads.
    static std::size_t fillFromFd(void* fd, char* dst, std::size_t capacity);

    // Reader of bytes in memory (a MemorySource), at most `chunk` a call.
    struct MemorySource {
        const char* data;
        std::size_t size;
        std::size_t chunk = SIZE_MAX;
        std::size_t pos = 0;
    };
    static std::size_t fillFromMemory(void* source, char* dst, std::size_t capacity);

    // Reads one number: skips white space, then an optional sign and digits.
    // Returns false at the end of the input or where no number in the signed
    // 32-bit range stands. The byte after the number stays unread.
    bool readInt(int32_t* out) {
        // The zero padding after the data stops the white-space loop.
        const char* p = pos_;
        while (isSpace(static_cast<unsigned char>(*p))) ++p;
        if (takeQueued(p, out)) return true;
        return readIntAt(p, out);
    }

    // Reads up to `count` numbers into dst; returns how many were read, fewer
    // than `count` only where readInt would have failed.
    int64_t readInts(int32_t* dst, int64_t count);

    // Skips blanks and newlines, then returns '+', '-' or '*' (consumed),
    // kEnd at the end of the input, or kBad for any other byte.
    static constexpr int kEnd = -2;
    static constexpr int kBad = -1;

    // How readInts finds numbers: one at a time with a white-space mask
    // (Plain), several per step in 8-byte windows (Windows, SSSE3), or 64-byte
    // blocks (Blocks, AVX-512). The best the processor has is the default;
    // tests choose each in turn. A choice the processor lacks falls back to
    // the next simpler one.
    enum class NumberScan { Plain, Windows, Blocks };
    static NumberScan bestNumberScan();
    void useNumberScan(NumberScan scan);
    NumberScan numberScan() const { return scan_; }

    int scanOperator() {
        while (pos_ < end_) {
            const char c = *pos_++;
            if (c == ' ' || c == '\n') continue;
            if (c == '+' || c == '-' || c == '*') return c;
            return kBad;
        }
        return scanOperatorRefill();
    }

private:
    // Where queued number k ends (the byte after it) and starts.
    const char* queuedEnd(int k) const { return queueBase_ + (queueSpans_[k] & 0xFFFF); }
    const char* queuedStart(int k) const { return queuedEnd(k) - (queueSpans_[k] >> 16); }

    // Takes the next number found ahead by a block scan when it starts right
    // at p.
    bool takeQueued(const char* p, int32_t* out) {
        if (queueNext_ == queueCount_ || queuedStart(queueNext_) != p) return false;
        pos_ = queuedEnd(queueNext_);
        *out = queueValues_[queueNext_++];
        return true;
    }

    // readInt without the numbers scanned ahead: readInts finds its own.
    bool readIntDirect(int32_t* out) {
        const char* p = pos_;
        while (isSpace(static_cast<unsigned char>(*p))) ++p;
        return parseAt(p, out);
    }

    // The number at p, the first byte after white space: the fast step where
    // the number lies whole in the buffer, else the refilling path.
    bool parseAt(const char* p, int32_t* out) {
        if (p < end_ && (atEnd_ || end_ - p >= 16)) {
            const ParseStatus status = parseIntFast(p, out);
            if (status == ParseStatus::Ok) {
                pos_ = p;
                return true;
            }
            if (status == ParseStatus::NotNumber) return false;
            pos_ = p;
            return readIntLong(out);
        }
        pos_ = p;
        return readIntRefill(out);
    }

    // Reads the next block once everything buffered is consumed; false at the
    // end of the stream, after which the source is never asked again.
    bool refill();
    bool readIntSlow(int32_t* out);
    bool readIntRefill(int32_t* out);
    bool readIntLong(int32_t* out);
    bool readIntAt(const char* p, int32_t* out);
    void scanAhead(const char* p);
    int scanOperatorRefill();
    int64_t readIntsBulk(int32_t* dst, int64_t count);

    // Bytes of zero kept after the buffered data, so the fast step may look
    // past the end of the input, and before it, so the block step may look
    // back a few bytes from the first.
    static constexpr std::size_t kPadding = 16;

    FillFn fill_;
    void* context_;
    std::size_t block_;
    char* storage_;
    char* buffer_;
    const char* pos_;
    const char* end_;
    bool atEnd_ = false;
    NumberScan scan_ = bestNumberScan();
    // Numbers a block scan found ahead of the position (with the block
    // step only): values, and spans as the scan gives them, relative to
    // queueBase_; none before queueNext_ is of use any more. Nothing is
    // scanned again before queueScanned_.
    static constexpr int kQueueBlocks = 2;
    static constexpr int kQueueRoom = 32 * kQueueBlocks;
    int queueNext_ = 0;
    int queueCount_ = 0;
    const char* queueBase_ = nullptr;
    const char* queueScanned_ = nullptr;
    int32_t queueValues_[kQueueRoom];
    uint32_t queueSpans_[kQueueRoom];
    Backoff queueBackoff_;   // for the scan ahead
    Backoff blocksBackoff_;  // for readInts' block step
    char fallback_[kPadding + 64 + kPadding];
};

}  // namespace genref
