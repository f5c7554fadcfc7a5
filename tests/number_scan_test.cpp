// Both block steps, AVX2 and AVX-512, each with its run (parseBlocks) and
// its scan ahead (scanNumbers), against their byte-by-byte definitions in
// block_steps.h: the same numbers, the same place to stop, the same spans,
// and no store outside the room the caller gives (canaries past it stay). A
// step the processor lacks is skipped, saying what it lacks. The reader's
// tests hold the definitions themselves to the plain scan.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "text/block_steps.h"
#include "text/number_scan_avx2.h"
#include "text/number_scan_avx512.h"
#include "text/number_scans.h"

namespace {

using namespace std::string_literals;

constexpr std::ptrdiff_t kBlock = genref::kScanBlockBytes;

// The text with zero bytes before and after it, as the reader's buffer has
// them.
struct Padded {
    static constexpr std::size_t kPad = 16;
    std::vector<char> bytes;
    explicit Padded(const std::string& text) : bytes(kPad + text.size() + kPad, '\0') {
        std::memcpy(bytes.data() + kPad, text.data(), text.size());
    }
    const char* at(std::size_t offset) const { return bytes.data() + kPad + offset; }
};

// Filled with this where nothing may be written.
constexpr int32_t kCanary = 0x5A5A5A5A;

// A block step and the scan it belongs to (its name, and what it needs).
struct BlockStep {
    genref::NumberScan scan;
    int64_t (*parseBlocks)(const char*& p, const char* limit, int32_t* dst, int64_t room);
    int (*scanNumbers)(const char* p, int blocks, int32_t* values, uint32_t* spans);
    int (*scanRoom)(int blocks);
};

void PrintTo(const BlockStep& step, std::ostream* out) { *out << genref::numberScanName(step.scan); }

const BlockStep kBlockSteps[] = {
#if GENREF_X86
    {genref::NumberScan::Avx2Blocks, genref::avx2::parseBlocks, genref::avx2::scanNumbers, genref::avx2::scanRoom},
    {genref::NumberScan::Avx512Blocks, genref::avx512::parseBlocks, genref::avx512::scanNumbers,
     genref::avx512::scanRoom},
#else
    {genref::NumberScan::Avx2Blocks, nullptr, nullptr, nullptr},
    {genref::NumberScan::Avx512Blocks, nullptr, nullptr, nullptr},
#endif
};

// Values past the room, each a canary, that a store of whole vectors beyond
// it would reach (the AVX2 step's lanes reach eight past its last number).
constexpr std::size_t kCanaries = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the steps may start: anywhere but inside a run of digits (after
// white space, an operator or a complete number).
bool mayStart(const std::string& text, std::size_t start) {
    return start == 0 || start >= text.size() || !isDigit(text[start - 1]) || !isDigit(text[start]);
}

// Each test runs once per block step; one the processor lacks is skipped.
class BlockSteps : public testing::TestWithParam<BlockStep> {
protected:
    void SetUp() override {
        const char* lack = genref::numberScanLack(GetParam().scan);
        if (lack != nullptr) {
            GTEST_SKIP() << genref::numberScanName(GetParam().scan) << " skipped: this processor (or build) lacks "
                         << lack;
        }
    }

    // parseBlocks from `start` with `room`, against parseBlocksPlain: the
    // count, the values, where p is left, and the canaries past the room
    // untouched.
    static void expectSameRun(const std::string& text, std::size_t start, int64_t room) {
        const Padded padded(text);
        const char* const limit = padded.at(text.size());
        const std::size_t size = static_cast<std::size_t>(room) + kCanaries;
        std::vector<int32_t> want(size, kCanary);
        std::vector<int32_t> got(size, kCanary);
        const char* wantAt = padded.at(start);
        const char* gotAt = padded.at(start);
        const int64_t wanted = genref::blocks::parseBlocksPlain(wantAt, limit, want.data(), room);
        const int64_t taken = GetParam().parseBlocks(gotAt, limit, got.data(), room);
        ASSERT_EQ(taken, wanted);
        ASSERT_EQ(gotAt - padded.at(0), wantAt - padded.at(0));
        for (int64_t i = 0; i < taken; ++i)
            ASSERT_EQ(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]) << i;
        for (std::size_t i = static_cast<std::size_t>(room); i < size; ++i)
            ASSERT_EQ(got[i], kCanary) << "store past the room at " << i;
    }

    // scanNumbers of `blocks` blocks from `start`, against scanNumbersPlain,
    // and the canaries past the step's scanRoom untouched.
    static void expectSameScan(const std::string& text, std::size_t start, int blocks) {
        ASSERT_GE(text.size(), start + static_cast<std::size_t>(kBlock * blocks));
        const Padded padded(text);
        const auto room = static_cast<std::size_t>(GetParam().scanRoom(blocks));
        const std::size_t size = room + kCanaries;
        std::vector<int32_t> wantValues(size, kCanary);
        std::vector<int32_t> gotValues(size, kCanary);
        std::vector<uint32_t> wantSpans(size, static_cast<uint32_t>(kCanary));
        std::vector<uint32_t> gotSpans(size, static_cast<uint32_t>(kCanary));
        const int wanted =
            genref::blocks::scanNumbersPlain(padded.at(start), blocks, wantValues.data(), wantSpans.data());
        const int found = GetParam().scanNumbers(padded.at(start), blocks, gotValues.data(), gotSpans.data());
        ASSERT_EQ(found, wanted);
        for (int i = 0; i < found; ++i) {
            const auto k = static_cast<std::size_t>(i);
            ASSERT_EQ(gotValues[k], wantValues[k]) << i;
            ASSERT_EQ(gotSpans[k], wantSpans[k]) << i;
        }
        for (std::size_t i = room; i < size; ++i) {
            ASSERT_EQ(gotValues[i], kCanary) << "store past the room at " << i;
            ASSERT_EQ(gotSpans[i], static_cast<uint32_t>(kCanary)) << "store past the room at " << i;
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Step, BlockSteps, testing::ValuesIn(kBlockSteps),
                         [](const testing::TestParamInfo<BlockStep>& step) {
                             return step.param.scan == genref::NumberScan::Avx2Blocks ? "Avx2" : "Avx512";
                         });

// What the definitions themselves say on a few texts: where they stop and
// what they take. (The vector steps are held to them below.)
TEST(BlockDefinition, Table) {
    struct Row {
        std::string text;  // padded with blanks to two blocks and a half
        int64_t room;
        std::vector<int32_t> values;
        std::ptrdiff_t stop;  // where p is left
    };
    const Row rows[] = {
        {"1 -2 345 -6789 0 ", 100, {1, -2, 345, -6789, 0}, 16},
        {"1 2 3 ", 2, {1, 2}, 3},
        {"1 22 12345 -678901 4 ", 100, {1, 22, 12345, -678901, 4}, 20},
        {"2147483647 -2147483648 0000000001 -0000000000 ", 100, {2147483647, -2147483647 - 1, 1, 0}, 45},
        {"1 22 2147483648 4 ", 100, {1, 22}, 4},         // out of range
        {"1 22 -2147483649 4 ", 100, {1, 22}, 4},        // out of range below
        {"1 22 9999999999 4 ", 100, {1, 22}, 4},         // the largest ten digits
        {"1 22 00000000001 4 ", 100, {1, 22}, 4},        // an eleventh digit
        {"1 22 12345678901234567 4 ", 100, {1, 22}, 4},  // more digits than a window holds
        {"1 22 +5 4 ", 100, {1, 22}, 4},                 // a '+'
        {"1 22 5-3 4 ", 100, {1, 22}, 4},                // a '-' after a digit
        {"1 22 - 3 4 ", 100, {1, 22}, 4},                // a '-' without a digit after it
        {"1 22 --3 4 ", 100, {1, 22}, 4},                // two
        {"1 22 7x 4 ", 100, {1, 22}, 4},                 // a number ended by another byte
        {"1 22 \0 4 "s, 100, {1, 22}, 4},                // NUL
        {"1 22 \xFF 4 "s, 100, {1, 22}, 4},              // 0xFF
        {"007 -0000 \t\n\v\f\r9\n", 100, {7, 0, 9}, 16},
        {"", 100, {}, 0},
    };
    for (const Row& row : rows) {
        std::string text = row.text;
        text.resize(static_cast<std::size_t>(kBlock * 5 / 2), ' ');
        const Padded padded(text);
        std::vector<int32_t> values(static_cast<std::size_t>(row.room));
        const char* p = padded.at(0);
        const int64_t n = genref::blocks::parseBlocksPlain(p, padded.at(text.size()), values.data(), row.room);
        values.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(values, row.values) << row.text;
        EXPECT_EQ(p - padded.at(0), row.stop) << row.text;
    }
    // Only whole blocks: a number that ends in the last part is left.
    const std::string text = std::string(static_cast<std::size_t>(kBlock), ' ') + "5 6 " + std::string(60, ' ');
    const Padded padded(text);
    int32_t values[4] = {};
    const char* p = padded.at(0);
    EXPECT_EQ(genref::blocks::parseBlocksPlain(p, padded.at(text.size() - 1), values, 4), 0);
    EXPECT_EQ(p, padded.at(0));
    const char* q = padded.at(0);
    EXPECT_EQ(genref::blocks::parseBlocksPlain(q, padded.at(text.size()), values, 4), 2);
    EXPECT_EQ(values[1], 6);
    EXPECT_EQ(q, padded.at(static_cast<std::size_t>(kBlock) + 3));
    // The scan takes what stands between bad bytes, and gives spans.
    const std::string scanned = "x-12 5-3 123456 +7 --9 " + std::string(200, ' ');
    const Padded scannedPadded(scanned);
    int32_t found[72] = {};
    uint32_t spans[72] = {};
    ASSERT_EQ(genref::blocks::scanNumbersPlain(scannedPadded.at(0), 2, found, spans), 4);
    const int32_t wantFound[] = {-12, -3, 7, -9};
    const uint32_t wantSpans[] = {4 | 3u << 16, 8 | 2u << 16, 18 | 1u << 16, 22 | 2u << 16};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(found[i], wantFound[i]) << i;
        EXPECT_EQ(spans[i], wantSpans[i]) << i;
    }
}

// Every piece at every offset of three blocks among short numbers (and at
// every start before it): the masks that cross from block to block, the
// groups of eight, and the first and last byte of each.
TEST_P(BlockSteps, PieceAtEveryOffset) {
    const std::vector<std::string> pieces = {
        "-1234",      "1234",        "-9999",      "12345",       "-12345",      "99999999",  "+5",
        "5-3",        "--1",         "-",          "- ",          "x",           "\0"s,       "\xFF"s,
        "7\t",        "-0",          "0000",       "00000",       "-\0"s,        "\0-7"s,     "1",
        "-1",         " ",           "\r\n",       "2147483647",  "-2147483648", "123456789", "-0000000000",
        "2147483648", "-2147483649", "9999999999", "00000000001", "1234567-8",
    };
    const std::vector<std::string> fillers = {"1 ",           "-7 ",      "42 ",          "-123 ",
                                              "9999 ",        "\t5\n",    "12 -3456 7 ",  "-1234567890 ",
                                              "2147483647\n", "12345 6 ", "-98765432 10 "};
    for (const std::string& filler : fillers) {
        for (const std::string& piece : pieces) {
            for (std::size_t at = 0; at < static_cast<std::size_t>(3 * kBlock); ++at) {
                std::string text;
                while (text.size() < at) text += filler;
                text.resize(at);
                text += piece;
                text += ' ';
                while (text.size() < static_cast<std::size_t>(4 * kBlock)) text += filler;
                SCOPED_TRACE("filler \"" + filler + "\" piece \"" + piece + "\" at " + std::to_string(at));
                for (std::size_t start = 0; start < 3; ++start) {
                    if (!mayStart(text, start)) continue;
                    expectSameRun(text, start, 1000);
                    expectSameScan(text, start, 2);
                }
            }
        }
    }
}

// Every byte value, alone between numbers and right after one, in each
// half of a block and across blocks: only the six white-space bytes may end a
// number, only the ten digits continue one.
TEST_P(BlockSteps, EveryByteValue) {
    for (unsigned value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        for (const std::size_t at :
             {std::size_t{5}, std::size_t{31}, std::size_t{32}, std::size_t{63}, std::size_t{64}, std::size_t{100}}) {
            for (const std::string& before : {" "s, " 7"s, "-"s}) {
                std::string text;
                while (text.size() < at) text += "12 ";
                text.resize(at - before.size());
                if (!text.empty() && isDigit(text.back())) text.back() = ' ';
                text += before;
                text += byte;
                text += " 3 ";
                while (text.size() < static_cast<std::size_t>(3 * kBlock)) text += "-4 ";
                SCOPED_TRACE("byte " + std::to_string(value) + " at " + std::to_string(at) + " after \"" + before +
                             "\"");
                expectSameRun(text, 0, 1000);
                expectSameScan(text, 0, 2);
            }
        }
    }
}

// Texts of digits, blanks and minus signs at random, dense and sparse, so
// that the ends of numbers fall on every pattern of a group's eight bytes;
// and every room up to a few blocks' worth.
TEST_P(BlockSteps, RandomDigitsBlanksAndSigns) {
    std::mt19937 random(5);
    for (int round = 0; round < 4000; ++round) {
        const auto digitShare = static_cast<uint32_t>(1 + random() % 9);  // of ten bytes
        const bool signs = random() % 2 == 0;
        std::string text;
        const std::size_t length = 64 + random() % 400;
        for (std::size_t i = 0; i < length; ++i) {
            const auto draw = static_cast<uint32_t>(random() % 10);
            if (draw < digitShare) {
                text.push_back(static_cast<char>('0' + random() % 10));
            } else if (signs && random() % 4 == 0) {
                text.push_back('-');
            } else {
                text.push_back(" \n\t"[random() % 3]);
            }
        }
        // Cut digit runs to four (the short path alone) or to five to ten,
        // so the step goes on; every tenth text keeps its long runs.
        if (round % 10 != 0) {
            const int longest = round % 2 == 0 ? 4 : static_cast<int>(5 + random() % 6);
            int run = 0;
            for (char& c : text) {
                run = isDigit(c) ? run + 1 : 0;
                if (run > longest) {
                    c = ' ';
                    run = 0;
                }
            }
        }
        const int64_t room = random() % 3 == 0 ? static_cast<int64_t>(random() % 80) : 1000;
        std::size_t start = random() % 9;
        while (!mayStart(text, start)) ++start;
        SCOPED_TRACE("round " + std::to_string(round) + " room " + std::to_string(room) + ": \"" + text + "\"");
        expectSameRun(text, start, room);
        if (text.size() >= start + static_cast<std::size_t>(2 * kBlock)) expectSameScan(text, start, 2);
    }
}

// The densest blocks: 32 one-digit numbers each, four to a group; the same
// with a five-digit number in each block, which sends every block down the
// long path; and every room from none to past three blocks, so that the
// room ends in every group.
TEST_P(BlockSteps, DenseBlocksAndEveryRoom) {
    std::string text;
    std::string withLong;
    for (int i = 0; i < 4 * 32; ++i) {
        const std::string number = std::to_string(i % 10);
        text += number + (i % 3 ? " " : "\n");
        withLong += (i % 25 == 7 ? "-12345" : number) + (i % 3 ? " " : "\n");
    }
    text[1] = '-';                                     // not a blank: "0-1" stops the step at once
    const std::string negativeFirst = text.substr(1);  // "-1 2 3\n..."
    for (const std::string& variant : {text, negativeFirst, text.substr(2), withLong, withLong.substr(2)}) {
        for (int64_t room = 0; room <= 100; ++room) {
            SCOPED_TRACE("room " + std::to_string(room) + ": " + variant);
            expectSameRun(variant, 0, room);
        }
        expectSameScan(variant, 0, 2);
        expectSameScan(variant, 1, 3);
    }
}

// Numbers from the whole 32-bit range, of every length, among short ones
// and alone, with leading zeros, signs and every kind of white space; now
// and then one that the step does not take (out of range, eleven digits).
// The long path's groups of eight then begin and end everywhere in a block,
// and blocks switch between the two paths.
TEST_P(BlockSteps, FullRangeNumbers) {
    std::mt19937 random(11);
    const std::string gaps[] = {" ", " ", " ", "\n", "\t", "  ", "\r\n", "\v\f"};
    const std::string refused[] = {"2147483648", "-2147483649", "99999999999", "00000000000", "4294967296"};
    for (int round = 0; round < 3000; ++round) {
        const uint32_t shortShare = random() % 4;  // of four numbers: none, a quarter, half or three quarters
        std::string text;
        while (text.size() < 64 * 5) {
            std::string number;
            if (random() % 4 < shortShare) {
                number = std::to_string(static_cast<int>(random() % 2000) - 1000);
            } else {
                // Every length about as often: a value of up to 32 bits, shifted.
                const auto magnitude = static_cast<uint32_t>(random()) >> (random() % 32);
                number = std::to_string(magnitude > 2147483647u ? magnitude - 2147483648u : magnitude);
                if (random() % 8 == 0) number = std::string(random() % (11 - number.size()), '0') + number;
                if (random() % 2 == 0) number = "-" + number;
            }
            if (round % 5 == 0 && random() % 40 == 0) number = refused[random() % std::size(refused)];
            text += number + gaps[random() % std::size(gaps)];
        }
        const int64_t room = random() % 4 == 0 ? static_cast<int64_t>(random() % 40) : 1000;
        std::size_t start = random() % 12;
        while (!mayStart(text, start)) ++start;
        SCOPED_TRACE("round " + std::to_string(round) + " room " + std::to_string(room) + ": \"" + text + "\"");
        expectSameRun(text, start, room);
        expectSameScan(text, start, 2);
    }
}

// Every pattern of ends in one group of eight bytes (the AVX2 step's unit;
// the AVX-512 step meets the same patterns at every eighth byte of its
// halves): the eight bytes of group g (of each position in the block) hold
// digits and blanks as the bits of a mask.
TEST_P(BlockSteps, EveryEndPatternOfAGroup) {
    for (int group = 0; group < 8; ++group) {
        for (unsigned mask = 0; mask < 512; ++mask) {
            // Bit i set: a digit at byte 8 * group + i; the ninth bit is the
            // byte after the group. Blank elsewhere, and one-digit numbers
            // in the other groups.
            std::string text(static_cast<std::size_t>(3 * kBlock), ' ');
            for (std::size_t i = 0; i < text.size(); i += 4) text[i] = static_cast<char>('1' + i % 9);
            for (int i = 0; i < 9; ++i) {
                const auto at = static_cast<std::size_t>(kBlock + 8 * group + i);
                text[at] = ((mask >> i) & 1) != 0 ? static_cast<char>('0' + (at * 7) % 10) : ' ';
            }
            if (mask % 3 == 0) text[static_cast<std::size_t>(kBlock + 8 * group)] = '-';
            SCOPED_TRACE("group " + std::to_string(group) + " mask " + std::to_string(mask));
            expectSameRun(text, 0, 1000);
            expectSameScan(text, 0, 2);
            expectSameScan(text, static_cast<std::size_t>(kBlock), 2);
        }
    }
}

}  // namespace
