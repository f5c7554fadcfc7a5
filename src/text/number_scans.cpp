// The number scans: which this build and processor have, and each scan's
// runs: the plain scan takes none (every number is read alone), the
// eight-byte run reads each number at a start a white-space mask finds, the
// SSSE3 windows take what they can, and the block steps (AVX-512 or AVX2)
// take blocks while they do well and leave text they do not suit to the
// windows for a while (Backoff).
#include "number_scans.h"

#include <bit>

#include "common/cpu_features.h"
#include "number_read.h"
#include "number_scan_avx2.h"
#include "number_scan_avx512.h"
#include "number_scan_ssse3.h"
#include "white_space.h"

namespace genref {

// ---------------------------------------------------------------------------
// Which scans there are

NumberScan simplerNumberScan(NumberScan scan) {
    switch (scan) {
        case NumberScan::Plain:
        case NumberScan::EightByte: return NumberScan::Plain;
        case NumberScan::Ssse3Windows: return NumberScan::EightByte;
        case NumberScan::Avx2Blocks: return NumberScan::Ssse3Windows;
        case NumberScan::Avx512Blocks: return NumberScan::Avx2Blocks;
    }
    return NumberScan::Plain;
}

const char* numberScanName(NumberScan scan) {
    switch (scan) {
        case NumberScan::Plain: return "plain";
        case NumberScan::EightByte: return "eight-byte";
        case NumberScan::Ssse3Windows: return "ssse3-windows";
        case NumberScan::Avx512Blocks: return "avx512-blocks";
        case NumberScan::Avx2Blocks: return "avx2-blocks";
    }
    return "?";
}

const char* numberScanLack(NumberScan scan) {
    switch (scan) {
        case NumberScan::Plain:
        case NumberScan::EightByte: return nullptr;
#if GENREF_X86
        case NumberScan::Ssse3Windows: return cpu::ssse3() ? nullptr : "SSSE3";
        case NumberScan::Avx512Blocks: return cpu::avx512ScanLack();
        case NumberScan::Avx2Blocks: return cpu::avx2ScanLack();
#else
        case NumberScan::Ssse3Windows:
        case NumberScan::Avx512Blocks:
        case NumberScan::Avx2Blocks: return "an x86-64 build";
#endif
    }
    return "a scan of that name";
}

NumberScan supportedFrom(NumberScan scan) {
    while (!numberScanSupported(scan)) scan = simplerNumberScan(scan);
    return scan;
}

NumberScan bestNumberScan() {
    static const NumberScan best = supportedFrom(kWidestNumberScan);
    return best;
}

// ---------------------------------------------------------------------------
// The runs of each scan

namespace {

// The plain scan: none; readInts reads every number alone.
int64_t takeNone(const char*& /*pos*/, const char* /*end*/, Backoff& /*pause*/, int32_t* /*dst*/, int64_t /*room*/) {
    return 0;
}

// Finds where numbers start with a white-space mask a scan block (64 bytes)
// at a time and reads each at its start with the one-word step, or the
// two-word step where it has more than seven digits, so the work on one
// number does not wait for the length of the one before. Takes only numbers
// that white space ends.
int64_t takeEightByteRun(const char*& pos, const char* end, Backoff& /*pause*/, int32_t* dst, int64_t room) {
    // A white-space mask pays off only for more than a few numbers.
    constexpr int64_t kEightByteRunMin = 16;
    if (room < kEightByteRunMin) return 0;
    // A number may start at a block's last byte, and the two-word step reads
    // its reach from there (so a number it takes ends before `end`).
    constexpr std::ptrdiff_t kNeed = kScanBlockBytes - 1 + kLongStepReach;
    int64_t done = 0;
    const char* block = pos;
    const char* resume = pos;  // after the last number taken
    uint64_t before = 1;       // whether the byte before the block is white space
    while (end - block >= kNeed) {
        const uint64_t space = whitespaceMask(block);
        uint64_t starts = ~space & ((space << 1) | before);
        before = space >> 63;
        while (starts != 0) {
            const char* p = block + std::countr_zero(starts);
            starts &= starts - 1;
            const char* start = p;
            ParseStatus status = parseIntFast(p, dst + done);
            if (status == ParseStatus::TooLong) status = parseIntLong(p, end, false, dst + done);
            if (status != ParseStatus::Ok || !isSpace(static_cast<unsigned char>(*p))) {
                pos = start;
                return done;
            }
            resume = p;
            if (++done == room) {
                pos = resume;
                return done;
            }
        }
        block += kScanBlockBytes;
    }
    pos = resume > block ? resume : block;
    return done;
}

#if GENREF_X86

// The SSSE3 windows, and where they stop (a longer number, or a few numbers
// left), the eight-byte run: long numbers then cost the run, not a call of
// the reader each.
int64_t takeWindows(const char*& pos, const char* end, Backoff& pause, int32_t* dst, int64_t room) {
    const int64_t windows = ssse3::parseWindows(pos, end, dst, room);
    if (windows == room) return windows;
    return windows + takeEightByteRun(pos, end, pause, dst + windows, room - windows);
}

// The SSSE3 windows while the blocks pause. Kept apart from takeBlocks, so
// that text the blocks do not suit (long numbers, where this runs once for
// every number) pays little more than the windows alone: 1000 x 1000 32-bit
// values read about 5 % slower than with the windows alone, against 10 %
// with both in one function.
int64_t takePausedWindows(const char*& pos, const char* end, Backoff& pause, int32_t* dst, int64_t room) {
    const int64_t windows = ssse3::parseWindows(pos, end, dst, pause.left < room ? pause.left : room);
    // The pause counts these and the number readInts reads alone after them.
    pause.took(windows + (windows < room ? 1 : 0));
    return windows;
}

// The blocks of one step (parseBlocks of number_scan_avx512.h or
// number_scan_avx2.h) once their pause is over; when they do poorly, the
// SSSE3 windows for the rest. A good run: at least GoodRun numbers, enough
// that the step paid for itself.
template <int64_t (*ParseBlocks)(const char*&, const char*, int32_t*, int64_t), int64_t GoodRun>
int64_t takeBlocks(const char*& pos, const char* end, Backoff& pause, int32_t* dst, int64_t room) {
    // Fewer bytes than this left when the blocks stopped: they ran out of
    // buffer rather than of text they take.
    constexpr std::ptrdiff_t kBlocksShortOfBytes = 2 * kScanBlockBytes;
    const int64_t got = ParseBlocks(pos, end, dst, room);
    if (got == room) return got;
    if (got >= GoodRun) {
        // Only the token that stopped them, then blocks again.
        pause.good();
        return got;
    }
    if (end - pos < kBlocksShortOfBytes) {
        pause.brief();
    } else {
        pause.poor();
    }
    return got + takePausedWindows(pos, end, pause, dst + got, room - got);
}

template <int64_t (*ParseBlocks)(const char*&, const char*, int32_t*, int64_t), int64_t GoodRun>
int64_t takeBlocksOrPausedWindows(const char*& pos, const char* end, Backoff& pause, int32_t* dst, int64_t room) {
    return pause.ready() ? takeBlocks<ParseBlocks, GoodRun>(pos, end, pause, dst, room)
                         : takePausedWindows(pos, end, pause, dst, room);
}

// A step's scanNumbers over the blocks the scan ahead covers (a count the
// compiler then makes the step's own).
template <int (*ScanNumbers)(const char*, int, int32_t*, uint32_t*)>
int scanAhead(const char* p, int32_t* values, uint32_t* spans) {
    return ScanNumbers(p, kScanAheadBlocks, values, spans);
}

// The AVX2 step pays sooner: a start costs it about one block, and the
// processor keeps its clock (text with a long number every ten or so then
// stays with the blocks: 1000 x 1000 of it read 25 % faster).
constexpr int64_t kAvx512GoodRun = 16;
constexpr int64_t kAvx2GoodRun = 4;

static_assert(avx512::kLookBehind <= kScanLookBehind && avx2::kLookBehind <= kScanLookBehind);
static_assert(avx512::scanRoom(kScanAheadBlocks) <= kFoundAheadRoom &&
              avx2::scanRoom(kScanAheadBlocks) <= kFoundAheadRoom);

#endif

}  // namespace

const ScanRuns& scanRuns(NumberScan scan) {
    static constexpr ScanRuns kPlain{takeNone, nullptr, false};
    static constexpr ScanRuns kEightByte{takeEightByteRun, nullptr, true};
#if GENREF_X86
    static constexpr ScanRuns kWindows{takeWindows, nullptr, true};
    static constexpr ScanRuns kAvx512{takeBlocksOrPausedWindows<avx512::parseBlocks, kAvx512GoodRun>,
                                      scanAhead<avx512::scanNumbers>, true};
    static constexpr ScanRuns kAvx2{takeBlocksOrPausedWindows<avx2::parseBlocks, kAvx2GoodRun>,
                                    scanAhead<avx2::scanNumbers>, true};
#endif
    switch (scan) {
        case NumberScan::Plain: return kPlain;
        case NumberScan::EightByte: return kEightByte;
#if GENREF_X86
        case NumberScan::Ssse3Windows: return kWindows;
        case NumberScan::Avx512Blocks: return kAvx512;
        case NumberScan::Avx2Blocks: return kAvx2;
#else
        case NumberScan::Ssse3Windows:
        case NumberScan::Avx512Blocks:
        case NumberScan::Avx2Blocks: break;
#endif
    }
    return kPlain;
}

}  // namespace genref
