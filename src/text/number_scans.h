// The ways the reader finds runs of numbers (NumberScan): which this build
// and this processor have, and what each does in the reader. A reader picks
// its scan's ScanRuns once (Reader::useNumberScan) and from then on asks it,
// never the scan's name, how to take a run of numbers and whether to find
// numbers ahead for readInt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace genref {

// How readInts finds numbers: the plain definition, then faster ways. Whatever
// a scan does not take (long numbers, a '+', the buffer's end, bad input) is
// read one number at a time by the same code for all. (The benchmarks number
// the scans in this order.)
enum class NumberScan {
    Plain,         // one number at a time, byte by byte: the definition
    EightByte,     // a white-space mask finds where numbers start, 64 bytes at
                   // a time; each is read as one eight-byte word
    Ssse3Windows,  // up to four short numbers per 8-byte window (SSSE3, x86-64 only)
    Avx512Blocks,  // every short number of a 64-byte block at once, also found
                   // ahead for readInt (AVX-512, x86-64 only)
    Avx2Blocks,    // the same with AVX2: a 64-byte block as eight groups of
                   // eight bytes, packed through a table (x86-64 only)
};

inline constexpr NumberScan kAllNumberScans[] = {NumberScan::Plain, NumberScan::EightByte, NumberScan::Ssse3Windows,
                                                 NumberScan::Avx512Blocks, NumberScan::Avx2Blocks};

// Where the chain of stand-ins starts (supportedFrom): the widest scan.
inline constexpr NumberScan kWidestNumberScan = NumberScan::Avx512Blocks;

const char* numberScanName(NumberScan scan);

// What this build or this processor lacks to run the scan (such as "AVX-512BW"
// or "an x86-64 build"), or nullptr where it runs.
const char* numberScanLack(NumberScan scan);

// Whether this build and this processor can run the scan.
inline bool numberScanSupported(NumberScan scan) { return numberScanLack(scan) == nullptr; }

// The scan that stands in for one the processor lacks (the plain scan for
// itself).
NumberScan simplerNumberScan(NumberScan scan);

// The scan itself where the processor has it, else the first simpler one that
// it has: the AVX-512 blocks stand in by the AVX2 blocks, those by the SSSE3
// windows, those by the eight-byte run, that by the plain scan.
NumberScan supportedFrom(NumberScan scan);

// The fastest supported scan, chosen once per process; every reader starts
// with it.
NumberScan bestNumberScan();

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

// The blocks that one scan ahead for readInt covers.
inline constexpr int kScanAheadBlocks = 2;
// Room its arrays need: a number to every two bytes, and the eight lanes of
// the AVX2 scan's last store.
inline constexpr int kFoundAheadRoom = 32 * kScanAheadBlocks + 8;
// Bytes before where a run or a scan ahead starts that a scan may read (they
// must be readable; what they hold does not matter).
inline constexpr std::ptrdiff_t kScanLookBehind = 16;

// What a scan does in the reader.
struct ScanRuns {
    // Takes up to `room` numbers from the buffered bytes at `pos` while it
    // can, and stops before the first token it does not take (which the
    // reader then reads alone) or where the bytes before `end` run short.
    // Leaves pos right after the last number taken, or after white space it
    // skipped. Reads up to kScanLookBehind bytes before pos and the reader's
    // zero padding after end; `pause` is the reader's for its vector step.
    int64_t (*takeRun)(const char*& pos, const char* end, Backoff& pause, int32_t* dst, int64_t room);
    // The short numbers of the kScanAheadBlocks 64-byte blocks at p, for
    // readInt (the block steps' scanNumbers); nullptr for the scans that find
    // none ahead.
    int (*scanAhead)(const char* p, int32_t* values, uint32_t* spans);
    // Whether one number at a time is read by the word steps of number_read.h
    // where they reach (every scan but the plain one, which reads byte by
    // byte).
    bool wordSteps;
};

// The runs of a supported scan.
const ScanRuns& scanRuns(NumberScan scan);

}  // namespace genref
