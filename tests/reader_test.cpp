// Reading numbers by the "%d" rules and the operator scan, across every way
// the input can be cut into blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/number_read.h"
#include "text/reader.h"

namespace {

using genref::Reader;

// A byte source over a string that hands out at most `chunk` bytes a call.
struct Source {
    std::string data;
    std::size_t chunk;
    std::size_t pos = 0;
    bool askedAfterEnd = false;
    static std::size_t fill(void* self, char* dst, std::size_t capacity) {
        Source& s = *static_cast<Source*>(self);
        if (s.pos == s.data.size()) {
            if (s.ended) s.askedAfterEnd = true;
            s.ended = true;
            return 0;
        }
        std::size_t n = std::min({capacity, s.chunk, s.data.size() - s.pos});
        std::memcpy(dst, s.data.data() + s.pos, n);
        s.pos += n;
        return n;
    }
    bool ended = false;
};

const std::size_t kChunks[] = {1, 2, 3, 5, 8, 15, 16, 17, 31, 64, 1 << 20};

// Every way readInts can find numbers; the ones this processor lacks fall
// back to a simpler one, so those runs repeat a simpler path.
const Reader::NumberScan kScans[] = {Reader::NumberScan::Plain, Reader::NumberScan::Windows,
                                     Reader::NumberScan::Blocks};
const char* const kScanNames[] = {"plain", "windows", "blocks"};
const std::size_t kBlocks[] = {1, 7, 16, 33, 4096};

// Reads one number and the rest of the input; the rest shows where it stopped.
struct Outcome {
    bool ok;
    int32_t value;
    std::string rest;
};

Outcome readOne(const std::string& input, std::size_t chunk, std::size_t block) {
    Source source{input, chunk};
    Reader reader(Source::fill, &source, block);
    Outcome o{false, 0, ""};
    o.ok = reader.readInt(&o.value);
    for (int c; (c = reader.scanOperator()) != Reader::kEnd;) {
        o.rest.push_back(c == Reader::kBad ? '?' : static_cast<char>(c));
    }
    return o;
}

// Random text of `tokens` pieces, each followed by one of the gaps: mostly
// one of the first `common` pieces, one time in `rare` any of them.
std::string tokenSoup(std::mt19937& random, const std::vector<std::string>& pieces, std::size_t common,
                      const std::vector<std::string>& gaps, int tokens, uint32_t rare) {
    std::string text;
    for (int i = 0; i < tokens; ++i) {
        text += random() % rare != 0 ? pieces[random() % common] : pieces[random() % pieces.size()];
        text += gaps[random() % gaps.size()];
    }
    return text;
}

TEST(ReadInt, Table) {
    struct Row {
        const char* input;
        bool ok;
        int32_t value;
        const char* rest;  // what the operator scan then sees: '?' for any byte but blank, newline, + - *
    };
    const Row rows[] = {
        {"0", true, 0, ""},
        {"7 ", true, 7, ""},
        {"  \t\n\v\f\r42+", true, 42, "+"},
        {"-5*", true, -5, "*"},
        {"+5-", true, 5, "-"},
        {"1-2", true, 1, "-?"},
        {"0000000000000000000000012x", true, 12, "?"},
        {"9", true, 9, ""},
        {"99999999", true, 99999999, ""},
        {"999999999", true, 999999999, ""},
        {"1000000000", true, 1000000000, ""},
        {"2147483647", true, 2147483647, ""},
        {"-2147483648", true, -2147483647 - 1, ""},
        {"-0", true, 0, ""},
        {"1234567+", true, 1234567, "+"},
        {"12345678 ", true, 12345678, ""},
        {"2147483648", false, 0, ""},
        {"-2147483649", false, 0, ""},
        {"4294967296", false, 0, ""},
        {"99999999999999999999999", false, 0, ""},
        {"", false, 0, ""},
        {"   \n", false, 0, ""},
        {"-", false, 0, ""},
        {"+", false, 0, ""},
        {"- 1", false, 0, ""},
        {"x", false, 0, ""},
        {"--1", false, 0, ""},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : kChunks) {
            for (std::size_t block : kBlocks) {
                SCOPED_TRACE(std::string("input \"") + row.input + "\" chunk " + std::to_string(chunk) + " block " +
                             std::to_string(block));
                const Outcome o = readOne(row.input, chunk, block);
                ASSERT_EQ(o.ok, row.ok);
                if (!row.ok) continue;
                EXPECT_EQ(o.value, row.value);
                EXPECT_EQ(o.rest, row.rest);
            }
        }
    }
}

TEST(ReadInt, FastStepAgreesWithPlainLoop) {
    // Every short byte string over an alphabet that matters, padded the way
    // the reader pads its buffer.
    const char alphabet[] = {'0', '1', '9', '-', '+', ' ', 'x', '\0'};
    for (int length = 1; length <= 5; ++length) {
        std::vector<int> digits(static_cast<std::size_t>(length), 0);
        for (;;) {
            char text[32] = {};
            for (int i = 0; i < length; ++i) text[i] = alphabet[digits[static_cast<std::size_t>(i)]];
            const char* plainPos = text;
            const char* fastPos = text;
            int32_t plainValue = 0;
            int32_t fastValue = 0;
            const genref::ParseStatus plain = genref::parseIntPlain(plainPos, text + length, &plainValue);
            const genref::ParseStatus fast = genref::parseIntFast(fastPos, &fastValue);
            SCOPED_TRACE(std::string("text \"") + std::string(text, static_cast<std::size_t>(length)) + "\"");
            ASSERT_EQ(fast, plain);
            if (plain == genref::ParseStatus::Ok) {
                EXPECT_EQ(fastValue, plainValue);
                EXPECT_EQ(fastPos, plainPos);
            }
            int i = 0;
            while (i < length && ++digits[static_cast<std::size_t>(i)] == static_cast<int>(sizeof alphabet))
                digits[static_cast<std::size_t>(i++)] = 0;
            if (i == length) break;
        }
    }
    // Random numbers of every length, with the byte after them varied.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const int32_t v = static_cast<int32_t>(random() >> (random() % 32));
        std::string text = std::to_string(i % 2 ? v : -v);
        text.push_back(" \n+-*x"[i % 6]);
        char buffer[64] = {};
        std::memcpy(buffer, text.data(), text.size());
        const char* p = buffer;
        int32_t value = 0;
        const genref::ParseStatus status = genref::parseIntFast(p, &value);
        if (status == genref::ParseStatus::TooLong) continue;
        ASSERT_EQ(status, genref::ParseStatus::Ok) << text;
        EXPECT_EQ(std::to_string(value) + text.back(), text) << text;
        EXPECT_EQ(p, buffer + text.size() - 1);
    }
}

// The two-word step for long numbers against the plain loop: every length
// of digits with and without leading zeros, signs, the 32-bit edges, and a
// number that reaches the end of the data before the input ends.
TEST(ReadInt, LongStepAgreesWithPlainLoop) {
    std::mt19937 random(19);
    std::vector<std::string> numbers = {"2147483647",      "2147483648",  "-2147483648",
                                        "-2147483649",     "+2147483647", "00000000000000000",
                                        "000000000000001", "99999999",    "-00000000"};
    for (int i = 0; i < 20000; ++i) {
        std::string n = i % 3 == 0 ? "-" : i % 7 == 0 ? "+" : "";
        const int length = 8 + static_cast<int>(random() % 10);
        for (int k = 0; k < length; ++k) n.push_back(static_cast<char>('0' + random() % (k < 6 && i % 2 ? 1 : 10)));
        numbers.push_back(n);
    }
    for (const std::string& number : numbers) {
        for (const bool atEnd : {false, true}) {
            for (const char* after : {" ", "x", ""}) {
                const std::string text = number + after;
                char buffer[64] = {};
                std::memcpy(buffer, text.data(), text.size());
                const char* end = buffer + text.size();
                const char* longPos = buffer;
                const char* plainPos = buffer;
                int32_t longValue = 0;
                int32_t plainValue = 0;
                const genref::ParseStatus got = genref::parseIntLong(longPos, end, atEnd, &longValue);
                const genref::ParseStatus want = genref::parseIntPlain(plainPos, end, &plainValue);
                SCOPED_TRACE(text + (atEnd ? " (input ends)" : ""));
                if (got == genref::ParseStatus::TooLong) {
                    // Only for sixteen digits or more, or where the digits
                    // reach the end of data that may go on.
                    const std::size_t digits = number.size() - (number[0] == '-' || number[0] == '+');
                    EXPECT_TRUE(digits >= 16 || (!atEnd && *after == '\0')) << digits;
                    continue;
                }
                ASSERT_EQ(got, want);
                if (want == genref::ParseStatus::Ok) {
                    EXPECT_EQ(longValue, plainValue);
                    EXPECT_EQ(longPos, plainPos);
                }
            }
        }
    }
}

TEST(ReadInts, BulkMatchesOneByOneAcrossBlocks) {
    std::mt19937 random(11);
    std::string text;
    std::vector<int32_t> expected;
    for (int i = 0; i < 5000; ++i) {
        int32_t v = static_cast<int32_t>(random());
        if (i % 3) v %= 100;
        if (i % 97 == 0) v = i % 2 ? 2147483647 : -2147483647 - 1;
        expected.push_back(v);
        std::string number = std::to_string(v);
        if (i % 11 == 0) number.insert(v < 0 ? 1 : 0, std::string(static_cast<std::size_t>(i % 13), '0'));
        if (i % 17 == 0 && v >= 0) number = "+" + number;
        text += number;
        text += " \n\t\r  \v\f"[i % 8];
        if (i % 29 == 0) text += std::string(static_cast<std::size_t>(i % 40), ' ');
    }
    for (const Reader::NumberScan scan : kScans) {
        for (std::size_t chunk : kChunks) {
            for (std::size_t block : kBlocks) {
                SCOPED_TRACE("chunk " + std::to_string(chunk) + " block " + std::to_string(block) + " " +
                             kScanNames[static_cast<int>(scan)]);
                Source source{text, chunk};
                Reader reader(Source::fill, &source, block);
                reader.useNumberScan(scan);
                std::vector<int32_t> got(expected.size() + 1);
                // Ask in uneven pieces, and once for more than there is.
                int64_t done = 0;
                for (int64_t piece = 1; done < static_cast<int64_t>(expected.size()); piece = piece * 3 % 1000 + 1) {
                    const int64_t want = std::min<int64_t>(piece, static_cast<int64_t>(expected.size()) - done);
                    ASSERT_EQ(reader.readInts(got.data() + done, want), want);
                    done += want;
                }
                EXPECT_EQ(reader.readInts(got.data() + done, 1), 0);
                got.pop_back();
                EXPECT_EQ(got, expected);
                EXPECT_FALSE(source.askedAfterEnd);
            }
        }
    }
}

TEST(ReadInts, StopsAtTheFirstNonNumber) {
    for (const Reader::NumberScan scan : kScans) {
        for (std::size_t chunk : kChunks) {
            Source source{"1 2 3 x 5", chunk};
            Reader reader(Source::fill, &source, 16);
            reader.useNumberScan(scan);
            int32_t values[5] = {};
            EXPECT_EQ(reader.readInts(values, 5), 3);
            EXPECT_EQ(values[2], 3);
        }
    }
}

// Short numbers in every arrangement the window table and the block masks
// distinguish: each text is parsed by every path, which must give the same
// values and stop at the same place.
TEST(ReadInts, VectorScansAgreeOnAwkwardText) {
    std::mt19937 random(17);
    using namespace std::string_literals;
    const std::vector<std::string> pieces = {"0",
                                             "7",
                                             "-3",
                                             "42",
                                             "-42",
                                             "999",
                                             "-999",
                                             "1234",
                                             "-1234",
                                             "-9999",
                                             "9999",
                                             "12345",
                                             "+5",
                                             "-",
                                             "--1",
                                             "1-2",
                                             "5-",
                                             "x",
                                             "00000",
                                             "2147483647",
                                             "-2147483648",
                                             "-\0"s,
                                             "\0"s,
                                             "4\0"s,
                                             "-\0"
                                             "7"s};
    const std::vector<std::string> gaps = {" ", "\n", "  ", "\t", "\r\n", "\v", "\f", "       ", "         "};
    for (int round = 0; round < 3000; ++round) {
        const int tokens = 1 + static_cast<int>(random() % 60);
        const std::string text = tokenSoup(random, pieces, 9, gaps, tokens, 8);
        // How many numbers stand before the first fault; reading exactly that
        // many must succeed on both paths and stop at the same byte.
        int64_t good = 0;
        {
            Source source{text, 1 << 20};
            Reader reader(Source::fill, &source);
            reader.useNumberScan(Reader::NumberScan::Plain);
            std::vector<int32_t> values(static_cast<std::size_t>(tokens) + 2);
            good = reader.readInts(values.data(), static_cast<int64_t>(values.size()));
        }
        // Small pieces reach the block ends; large ones let whole 64-byte
        // blocks stand in the buffer.
        const auto piece = [&random] { return random() % 2 ? 1 + random() % 64 : 64 + random() % 512; };
        std::vector<int32_t> results[3];
        std::string rests[3];
        for (const Reader::NumberScan scan : kScans) {
            const int i = static_cast<int>(scan);
            Source source{text, piece()};
            Reader reader(Source::fill, &source, 16 + piece());
            reader.useNumberScan(scan);
            std::vector<int32_t> values(static_cast<std::size_t>(good));
            ASSERT_EQ(reader.readInts(values.data(), good), good) << kScanNames[i] << ": " << text;
            results[i] = values;
            for (int c; (c = reader.scanOperator()) != Reader::kEnd;) {
                rests[i].push_back(c == Reader::kBad ? '?' : static_cast<char>(c));
            }
            // And one more than that fails on every path.
            Source again{text, piece()};
            Reader second(Source::fill, &again, 16 + piece());
            second.useNumberScan(scan);
            std::vector<int32_t> more(static_cast<std::size_t>(good) + 1);
            ASSERT_EQ(second.readInts(more.data(), good + 1), good) << kScanNames[i] << ": " << text;
        }
        for (int i = 1; i < 3; ++i) {
            ASSERT_EQ(results[0], results[i]) << kScanNames[i] << ": " << text;
            ASSERT_EQ(rests[0], rests[i]) << kScanNames[i] << ": " << text;
        }
    }
}

// The same random mix of readInt, readInts and scanOperator over token soup
// (numbers read one by one may have been found ahead by a block scan, and the
// operator scan may take a number's sign in between) gives the same results
// on every path, however the input arrives, up to the first failure (where
// the solver stops reading).
TEST(Reader, EveryPathAgreesOnMixedReading) {
    std::mt19937 random(23);
    const std::vector<std::string> pieces = {"0",    "7",     "-3",     "42", "-42", "999", "-9999",
                                             "1234", "12345", "-12345", "+5", "-",   "+",   "*",
                                             "--1",  "1-2",   "5-",     "x",  "-0",  "007", "2147483648"};
    const std::vector<std::string> gaps = {" ", "\n", "  ", "\t", "\r\n", "", "          "};
    for (int round = 0; round < 400; ++round) {
        const int tokens = 1 + static_cast<int>(random() % 600);
        const std::string text = tokenSoup(random, pieces, 5, gaps, tokens, 16);
        const uint32_t opsSeed = random();
        const std::size_t chunk = random() % 2 ? 1 + random() % 100 : 1 << 20;
        const std::size_t block = random() % 2 ? 16 + random() % 300 : Reader::kDefaultBlock;
        std::string logs[3];
        for (const Reader::NumberScan scan : kScans) {
            Source source{text, chunk};
            Reader reader(Source::fill, &source, block);
            reader.useNumberScan(scan);
            std::mt19937 ops(opsSeed);
            std::string& log = logs[static_cast<int>(scan)];
            for (int step = 0; step < 2000; ++step) {
                const uint32_t op = ops() % 8;
                if (op < 5) {
                    int32_t v = 0;
                    const bool ok = reader.readInt(&v);
                    log += ok ? std::to_string(v) + " " : "fail ";
                    if (!ok) break;
                } else if (op < 7) {
                    const int c = reader.scanOperator();
                    log += c == Reader::kEnd   ? "end "
                           : c == Reader::kBad ? "bad "
                                               : std::string(1, static_cast<char>(c)) + " ";
                    if (c == Reader::kEnd || c == Reader::kBad) break;
                } else {
                    std::vector<int32_t> values(1 + ops() % 40);
                    const int64_t got = reader.readInts(values.data(), static_cast<int64_t>(values.size()));
                    log += "[";
                    for (int64_t i = 0; i < got; ++i) log += std::to_string(values[static_cast<std::size_t>(i)]) + " ";
                    log += "] ";
                    if (got < static_cast<int64_t>(values.size())) break;
                }
            }
        }
        ASSERT_EQ(logs[0], logs[1]) << text;
        ASSERT_EQ(logs[0], logs[2]) << text;
    }
}

TEST(ScanOperator, SkipsOnlyBlanksAndNewlines) {
    struct Row {
        const char* input;
        int first;
    };
    const Row rows[] = {
        {"", Reader::kEnd},    {"  \n\n ", Reader::kEnd}, {" \n +", '+'},       {"-", '-'},          {"\n\n*", '*'},
        {"\t+", Reader::kBad}, {"\r\n", Reader::kBad},    {" /", Reader::kBad}, {"5", Reader::kBad},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : kChunks) {
            Source source{row.input, chunk};
            Reader reader(Source::fill, &source, 4);
            EXPECT_EQ(reader.scanOperator(), row.first) << row.input;
        }
    }
    // After the end of the stream the source is not asked again.
    Source source{"", 1};
    Reader reader(Source::fill, &source);
    EXPECT_EQ(reader.scanOperator(), Reader::kEnd);
    EXPECT_EQ(reader.scanOperator(), Reader::kEnd);
    int32_t v = 0;
    EXPECT_FALSE(reader.readInt(&v));
    EXPECT_FALSE(source.askedAfterEnd);
}

}  // namespace
