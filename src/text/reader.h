// Buffered reading of the solver's input: numbers by the "%d" rules and the
// single-character operator scan, over a byte source read kReadSize bytes at
// a time.
//
// One public entry per job: readInt (one number), readInts (a run of them)
// and scanOperator. How readInts finds a run of numbers is a NumberScan
// (number_scans.h), chosen once for the processor; all scans give the same
// results, and the plain one is the definition the others are tested
// against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "number_scans.h"
#include "white_space.h"

namespace genref {

class Reader {
public:
    // Fills `dst` with up to `capacity` bytes; returns 0 at the end of the
    // stream (a read error counts as the end).
    using FillFn = std::size_t (*)(void* context, char* dst, std::size_t capacity);

    // Bytes asked of the source at a time: the buffer's size.
    static constexpr std::size_t kReadSize = std::size_t{1} << 20;

    Reader(FillFn fill, void* context, std::size_t readSize = kReadSize);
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

    // Forces a scan (tests, benchmarks). One that this processor lacks is
    // replaced by the next simpler one it has (supportedFrom).
    void useNumberScan(NumberScan scan);
    NumberScan numberScan() const { return scan_; }

    // Reads one number: skips white space, then an optional sign and decimal
    // digits, in the signed 32-bit range. On success the reader stands right
    // after the last digit. Returns false at the end of the input or where no
    // such number stands; see "After a failure" below.
    bool readInt(int32_t* out) {
        // The zero padding after the data stops the white-space loop.
        const char* p = pos_;
        while (isSpace(static_cast<unsigned char>(*p))) ++p;
        if (takeFoundAhead(p, out)) return true;
        return readIntAt(p, out);
    }

    // Reads up to `count` numbers into dst; returns how many were read, fewer
    // than `count` only where readInt would have failed (and then as a failed
    // readInt leaves the reader). On success the reader stands right after
    // the last number's last digit. Nothing past dst + count is written; after
    // a short read, what stands in dst past the numbers read is undefined.
    int64_t readInts(int32_t* dst, int64_t count);

    // Skips blanks and newlines, then returns '+', '-' or '*' (consumed),
    // kEnd at the end of the input, or kBad for any other byte (consumed too).
    static constexpr int kEnd = -2;
    static constexpr int kBad = -1;
    int scanOperator() {
        while (pos_ < end_) {
            const char c = *pos_++;
            if (c == ' ' || c == '\n') continue;
            if (c == '+' || c == '-' || c == '*') return c;
            return kBad;
        }
        return scanOperatorAcrossReads();
    }

    // The number of input bytes before the reader's position: the bytes
    // consumed so far. After a successful readInt or readInts it stands right
    // after the last digit read; after scanOperator right after the byte it
    // returned, or at the end of the input for kEnd.
    //
    // After a failure (readInt false, readInts short) it stands exactly at the
    // first byte of the token that could not be read, the white space before
    // it skipped (a sign, a digit or any other byte; for a number out of
    // range, its first byte), or at the end of the input if only white space
    // was left. The reader then stops there: it keeps no more bytes and asks
    // the source for none, later calls find the end of the input, and
    // offset() stays. (The solver stops at the first failure in any case.)
    uint64_t offset() const { return offsetOf(pos_); }

private:
    // --- The buffer --------------------------------------------------------
    // storage_: kPadding zero bytes, then the buffer_ of readSize_ bytes, of
    // which [buffer_, end_) hold data, then kPadding zero bytes after end_.
    // At the end of the input the word steps read up to one word (eight
    // bytes) into the padding after it; the scans look back up to
    // kScanLookBehind bytes before where they start.
    static constexpr std::size_t kPadding = 16;
    // Used if the buffer cannot be allocated: still correct, only slower.
    static constexpr std::size_t kFallbackReadSize = 64;

    uint64_t offsetOf(const char* p) const { return base_ + static_cast<uint64_t>(p - buffer_); }
    bool refill();
    bool stop(uint64_t at);

    // --- One number ----------------------------------------------------------
    bool readIntAt(const char* p, int32_t* out);
    bool readIntHere(int32_t* out);
    bool readNumberAt(const char* p, int32_t* out);
    bool readIntPlain(const char* p, int32_t* out);

    // --- Runs of numbers: the scan's own ------------------------------------
    // Takes up to `room` numbers from the buffered bytes at pos_ while the
    // scan can (ScanRuns::takeRun); never refills.
    int64_t takeRun(int32_t* dst, int64_t room) { return runs_->takeRun(pos_, end_, blocksBackoff_, dst, room); }

    // --- Numbers found ahead for readInt (the block scans only) --------------
    // Where found number k ends (the byte after it) and starts.
    const char* foundEnd(int k) const { return foundBase_ + (foundSpans_[k] & 0xFFFF); }
    const char* foundStart(int k) const { return foundEnd(k) - (foundSpans_[k] >> 16); }

    // Takes the next number found ahead when it starts right at p.
    bool takeFoundAhead(const char* p, int32_t* out) {
        if (foundNext_ == foundCount_ || foundStart(foundNext_) != p) return false;
        pos_ = foundEnd(foundNext_);
        *out = foundValues_[foundNext_++];
        return true;
    }
    bool lookUpFoundAhead(const char* p, int32_t* out);
    void findNumbersAhead(const char* p);
    void forgetFoundAhead();

    // --- The operator scan ---------------------------------------------------
    int scanOperatorAcrossReads();

    FillFn fill_;
    void* context_;
    std::size_t readSize_;
    char* storage_;
    char* buffer_;
    const char* pos_;
    const char* end_;
    uint64_t base_ = 0;  // the input offset of buffer_[0]: the bytes of all earlier reads
    bool atEnd_ = false;
    NumberScan scan_ = bestNumberScan();
    const ScanRuns* runs_ = &scanRuns(scan_);

    // Numbers found ahead of the position (block scans only): values, and
    // spans as the scans' scanNumbers give them, relative to foundBase_; none
    // before foundNext_ is of use any more. Nothing before foundScanned_ is
    // scanned again.
    int foundNext_ = 0;
    int foundCount_ = 0;
    const char* foundBase_ = nullptr;
    const char* foundScanned_ = nullptr;
    int32_t foundValues_[kFoundAheadRoom];
    uint32_t foundSpans_[kFoundAheadRoom];
    Backoff aheadBackoff_;   // for the scan ahead
    Backoff blocksBackoff_;  // for readInts' block step
    char fallback_[kPadding + kFallbackReadSize + kPadding];
};

}  // namespace genref
