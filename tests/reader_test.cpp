// Reading numbers by the "%d" rules and the operator scan, on every scan the
// processor has, across every way the input can be cut into reads; and where
// the reader stands (offset()) after each call. The tests of the scans run
// once for each scan (a scan the processor lacks is skipped, saying what it
// lacks); those that compare the faster scans with the plain one, the
// definition, once for each faster scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "text/number_read.h"
#include "text/number_scans.h"
#include "text/reader.h"

// How the tests show a scan: by its name.
namespace genref {
void PrintTo(NumberScan value, std::ostream* out) { *out << numberScanName(value); }
}  // namespace genref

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

// The tests that run on every scan, each once for a scan.
class EveryScan : public testing::TestWithParam<genref::NumberScan> {
protected:
    void SetUp() override {
        const char* lack = genref::numberScanLack(GetParam());
        if (lack != nullptr) {
            GTEST_SKIP() << genref::numberScanName(GetParam()) << " skipped: this processor (or build) lacks " << lack;
        }
    }
};

// The tests that hold each faster scan to the plain one.
class FasterScan : public EveryScan {};

std::vector<genref::NumberScan> fasterScans() {
    std::vector<genref::NumberScan> scans;
    for (const genref::NumberScan scan : genref::kAllNumberScans) {
        if (scan != genref::NumberScan::Plain) scans.push_back(scan);
    }
    return scans;
}

std::string scanTestName(const testing::TestParamInfo<genref::NumberScan>& scan) {
    std::string name = genref::numberScanName(scan.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scan, EveryScan, testing::ValuesIn(genref::kAllNumberScans), scanTestName);
INSTANTIATE_TEST_SUITE_P(Scan, FasterScan, testing::ValuesIn(fasterScans()), scanTestName);

const std::size_t kReadSizes[] = {1, 7, 16, 33, 4096};

// A read size at which the buffer holds the whole text at once, as the
// reader's own (kReadSize) does for any text this short, without asking the
// allocator for that much for every reader.
std::size_t wholeText(const std::string& text) { return text.size() + 1; }

// Reads one number, then the rest of the input with the operator scan; the
// rest shows where the number stopped.
struct Outcome {
    bool ok;
    int32_t value;
    uint64_t offset;  // right after the number, or where it failed
    std::string rest;
    bool stopped;  // after a failure: the reader found the end from then on and stayed put
};

Outcome readOne(const std::string& input, genref::NumberScan scan, std::size_t chunk, std::size_t readSize) {
    Source source{input, chunk};
    Reader reader(Source::fill, &source, readSize);
    reader.useNumberScan(scan);
    Outcome o{false, 0, 0, "", false};
    o.ok = reader.readInt(&o.value);
    o.offset = reader.offset();
    if (!o.ok) {
        int32_t again = 0;
        o.stopped = !reader.readInt(&again) && reader.scanOperator() == Reader::kEnd && reader.offset() == o.offset &&
                    !source.askedAfterEnd;
        return o;
    }
    for (int c; (c = reader.scanOperator()) != Reader::kEnd;) {
        o.rest.push_back(c == Reader::kBad ? '?' : static_cast<char>(c));
    }
    EXPECT_EQ(reader.offset(), input.size());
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

// Each input has one '|', left out of what is read, where offset() must
// stand afterwards: right after the number, or at the first byte of the token
// that failed (or at the end, where only white space is left).
TEST_P(EveryScan, ReadIntTable) {
    const genref::NumberScan scan = GetParam();
    struct Row {
        const char* input;
        bool ok;
        int32_t value;
        const char* rest;  // what the operator scan then sees: '?' for any byte but blank, newline, + - *
    };
    const Row rows[] = {
        {"0|", true, 0, ""},
        {"7| ", true, 7, ""},
        {"  \t\n\v\f\r42|+", true, 42, "+"},
        {"-5|*", true, -5, "*"},
        {"+5|-", true, 5, "-"},
        {"1|-2", true, 1, "-?"},
        {"0000000000000000000000012|x", true, 12, "?"},
        {"9|", true, 9, ""},
        {"99999999|", true, 99999999, ""},
        {"999999999|", true, 999999999, ""},
        {"1000000000|", true, 1000000000, ""},
        {"2147483647|", true, 2147483647, ""},
        {"-2147483648|", true, -2147483647 - 1, ""},
        {"-0|", true, 0, ""},
        {"1234567|+", true, 1234567, "+"},
        {"12345678| ", true, 12345678, ""},
        {"000000000000000|", true, 0, ""},
        {"-000000000000000000000000000000000000000000000000000000000000002147483648|\n", true, -2147483647 - 1, ""},
        {"+00000000000000000000000000000000000000000000000000000000000000000000|*", true, 0, "*"},
        {" \n 000000000000000000000000000000000000000000000000000000000000000000001|", true, 1, ""},
        {"|2147483648", false, 0, ""},
        {"|-2147483649", false, 0, ""},
        {"|4294967296", false, 0, ""},
        {"  |99999999999999999999999", false, 0, ""},
        {"\n|-000000000000000000000000000000000000000000000000000000000000002147483649", false, 0, ""},
        {"|", false, 0, ""},
        {"   \n|", false, 0, ""},
        {"|-", false, 0, ""},
        {"|+", false, 0, ""},
        {"|- 1", false, 0, ""},
        {" \t |x", false, 0, ""},
        {"|--1", false, 0, ""},
        {"|+-1", false, 0, ""},
    };
    for (const Row& row : rows) {
        std::string text = row.input;
        const std::size_t mark = text.find('|');
        text.erase(mark, 1);
        // Alone, where the input is too short for the word steps until its
        // end is known, and with blanks after it, where they read it.
        for (const std::string& input : {text, text + std::string(32, ' ')}) {
            for (std::size_t chunk : kChunks) {
                for (std::size_t readSize : kReadSizes) {
                    SCOPED_TRACE(std::string("input \"") + row.input + "\" " + genref::numberScanName(scan) +
                                 " chunk " + std::to_string(chunk) + " read size " + std::to_string(readSize));
                    const Outcome o = readOne(input, scan, chunk, readSize);
                    ASSERT_EQ(o.ok, row.ok);
                    // A failure at the end stays at the end.
                    EXPECT_EQ(o.offset, !row.ok && mark == text.size() ? input.size() : mark);
                    if (!row.ok) {
                        EXPECT_TRUE(o.stopped);
                        continue;
                    }
                    EXPECT_EQ(o.value, row.value);
                    EXPECT_EQ(o.rest, row.rest);
                }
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

// Numbers of every length, with leading zeros and signs, between white space
// of every kind, read in uneven runs however the input arrives: the values,
// and offset() right after the last number of each run.
TEST_P(EveryScan, ReadIntsRunsAcrossReads) {
    const genref::NumberScan scan = GetParam();
    std::mt19937 random(11);
    std::string text;
    std::vector<int32_t> expected;
    std::vector<uint64_t> ends;  // where each number's text ends
    for (int i = 0; i < 5000; ++i) {
        int32_t v = static_cast<int32_t>(random());
        if (i % 3) v %= 100;
        if (i % 97 == 0) v = i % 2 ? 2147483647 : -2147483647 - 1;
        expected.push_back(v);
        std::string number = std::to_string(v);
        if (i % 11 == 0) number.insert(v < 0 ? 1U : 0U, std::string(static_cast<std::size_t>(i % 13), '0'));
        if (i % 89 == 0) number.insert(v < 0 ? 1U : 0U, std::string(static_cast<std::size_t>(i % 70), '0'));
        if (i % 17 == 0 && v >= 0) number = "+" + number;
        text += number;
        ends.push_back(text.size());
        text += " \n\t\r  \v\f"[i % 8];
        if (i % 29 == 0) text += std::string(static_cast<std::size_t>(i % 40), ' ');
    }
    for (std::size_t chunk : kChunks) {
        for (std::size_t readSize : kReadSizes) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + " read size " + std::to_string(readSize) + " " +
                         genref::numberScanName(scan));
            Source source{text, chunk};
            Reader reader(Source::fill, &source, readSize);
            reader.useNumberScan(scan);
            std::vector<int32_t> got(expected.size() + 1);
            // Ask in uneven pieces, and once for more than there is.
            int64_t done = 0;
            for (int64_t piece = 1; done < static_cast<int64_t>(expected.size()); piece = piece * 3 % 1000 + 1) {
                const int64_t want = std::min<int64_t>(piece, static_cast<int64_t>(expected.size()) - done);
                ASSERT_EQ(reader.readInts(got.data() + done, want), want);
                done += want;
                ASSERT_EQ(reader.offset(), ends[static_cast<std::size_t>(done - 1)]) << done;
            }
            EXPECT_EQ(reader.readInts(got.data() + done, 1), 0);
            EXPECT_EQ(reader.offset(), text.size());
            got.pop_back();
            EXPECT_EQ(got, expected);
            EXPECT_FALSE(source.askedAfterEnd);
        }
    }
}

// Numbers and operators as the solver reads them, with a fault at the end:
// offset() after every call, across reads as short as one byte.
TEST_P(EveryScan, OffsetAfterEveryCall) {
    const genref::NumberScan scan = GetParam();
    std::mt19937 random(29);
    const std::vector<std::string> faults = {"x",
                                             "-",
                                             "+x",
                                             "- 1",
                                             "--1",
                                             "2147483648",
                                             "-2147483649",
                                             "99999999999999999999",
                                             "-0000000000000000000000000000000000002147483649"};
    const std::vector<std::string> numberGaps = {" ", "\n", "\t", "\r\n", "  \v\f ", "\n\n\n\n\n\n\n\n\n"};
    const std::vector<std::string> operatorGaps = {"", " ", "\n", " \n  \n"};
    for (int round = 0; round < 200; ++round) {
        // The script: for each step, a number (and where it ends) or an operator.
        struct Step {
            bool number;
            int32_t value;
            uint64_t end;
        };
        std::vector<Step> steps;
        std::string text;
        bool afterNumber = false;
        const int count = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            if (afterNumber && random() % 4 == 0) {
                text += operatorGaps[random() % operatorGaps.size()];
                const char op = "+-*"[random() % 3];
                text += op;
                steps.push_back({false, op, text.size()});
                afterNumber = false;
                continue;
            }
            if (afterNumber || random() % 2) text += numberGaps[random() % numberGaps.size()];
            const int32_t v = static_cast<int32_t>(random() >> (random() % 32)) * (random() % 2 ? 1 : -1);
            std::string number = std::to_string(v);
            if (random() % 8 == 0) number.insert(v < 0 ? 1U : 0U, std::string(random() % 40, '0'));
            if (v >= 0 && random() % 8 == 0) number = "+" + number;
            text += number;
            steps.push_back({true, v, text.size()});
            afterNumber = true;
        }
        text += numberGaps[random() % numberGaps.size()];
        const uint64_t faultAt = text.size();
        const bool atEnd = random() % 4 == 0;  // only white space left, or a bad token
        if (!atEnd) text += faults[random() % faults.size()] + " 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20";
        const auto callsSeed = static_cast<uint32_t>(random());
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            for (const std::size_t readSize : {std::size_t{1}, std::size_t{5}, std::size_t{67}, Reader::kReadSize}) {
                SCOPED_TRACE(std::string(genref::numberScanName(scan)) + " chunk " + std::to_string(chunk) +
                             " read size " + std::to_string(readSize) + ": " + text);
                Source source{text, chunk};
                Reader reader(Source::fill, &source, readSize);
                reader.useNumberScan(scan);
                std::mt19937 calls(callsSeed);
                std::size_t i = 0;
                while (i < steps.size()) {
                    if (!steps[i].number) {
                        ASSERT_EQ(reader.scanOperator(), steps[i].value) << i;
                        ASSERT_EQ(reader.offset(), steps[i].end) << i;
                        ++i;
                        continue;
                    }
                    // The numbers up to the next operator: one at a time or in runs.
                    std::size_t run = 0;
                    while (i + run < steps.size() && steps[i + run].number) ++run;
                    const std::size_t take = calls() % 2 ? 1 : 1 + calls() % run;
                    std::vector<int32_t> values(take);
                    if (take == 1) {
                        ASSERT_TRUE(reader.readInt(values.data())) << i;
                    } else {
                        ASSERT_EQ(reader.readInts(values.data(), static_cast<int64_t>(take)),
                                  static_cast<int64_t>(take))
                            << i;
                    }
                    for (std::size_t k = 0; k < take; ++k) ASSERT_EQ(values[k], steps[i + k].value) << i + k;
                    i += take;
                    ASSERT_EQ(reader.offset(), steps[i - 1].end) << i - 1;
                }
                int32_t v = 0;
                if (calls() % 2) {
                    EXPECT_FALSE(reader.readInt(&v));
                } else {
                    EXPECT_EQ(reader.readInts(&v, 1), 0);
                }
                EXPECT_EQ(reader.offset(), faultAt);
                EXPECT_FALSE(source.askedAfterEnd);
            }
        }
    }
}

TEST_P(EveryScan, ReadIntsStopAtTheFirstNonNumber) {
    const genref::NumberScan scan = GetParam();
    for (std::size_t chunk : kChunks) {
        Source source{"1 2 3 x 5", chunk};
        Reader reader(Source::fill, &source, 16);
        reader.useNumberScan(scan);
        int32_t values[5] = {};
        EXPECT_EQ(reader.readInts(values, 5), 3);
        EXPECT_EQ(values[2], 3);
        EXPECT_EQ(reader.offset(), 6u);
    }
}

// Short numbers in every arrangement the window table and the block masks
// distinguish: each text is parsed by the scan and the plain one, which must
// give the same values and stop at the same place.
TEST_P(FasterScan, AgreesOnAwkwardText) {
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
        // How many numbers stand before the first fault, by the plain scan;
        // reading exactly that many must succeed on every scan and stop at
        // the same byte.
        int64_t good = 0;
        {
            Source source{text, 1 << 20};
            Reader reader(Source::fill, &source, wholeText(text));
            reader.useNumberScan(genref::NumberScan::Plain);
            std::vector<int32_t> values(static_cast<std::size_t>(tokens) + 2);
            good = reader.readInts(values.data(), static_cast<int64_t>(values.size()));
        }
        // Small pieces reach the buffer's end; large ones let whole 64-byte
        // blocks stand in the buffer.
        const auto piece = [&random] { return random() % 2 ? 1 + random() % 64 : 64 + random() % 512; };
        // What a scan reads: `good` numbers, then the rest by the operator
        // scan; and, by a second reader, one more than that, which fails.
        struct Reading {
            int64_t got;
            std::vector<int32_t> values;
            uint64_t stop;  // offset() after the run
            std::string rest;
            int64_t gotMore;
            uint64_t failedAt;  // offset() after the one more that fails
        };
        const auto read = [&](genref::NumberScan scan) {
            Reading r{0, std::vector<int32_t>(static_cast<std::size_t>(good)), 0, "", 0, 0};
            Source source{text, piece()};
            Reader reader(Source::fill, &source, 16 + piece());
            reader.useNumberScan(scan);
            r.got = reader.readInts(r.values.data(), good);
            r.stop = reader.offset();
            for (int c; (c = reader.scanOperator()) != Reader::kEnd;) {
                r.rest.push_back(c == Reader::kBad ? '?' : static_cast<char>(c));
            }
            Source again{text, piece()};
            Reader second(Source::fill, &again, 16 + piece());
            second.useNumberScan(scan);
            std::vector<int32_t> more(static_cast<std::size_t>(good) + 1);
            r.gotMore = second.readInts(more.data(), good + 1);
            r.failedAt = second.offset();
            return r;
        };
        const Reading want = read(genref::NumberScan::Plain);
        const Reading got = read(GetParam());
        SCOPED_TRACE(text);
        ASSERT_EQ(want.got, good);
        ASSERT_EQ(want.gotMore, good);
        ASSERT_EQ(got.got, good);
        ASSERT_EQ(got.gotMore, good);
        ASSERT_EQ(got.values, want.values);
        ASSERT_EQ(got.stop, want.stop);
        ASSERT_EQ(got.rest, want.rest);
        ASSERT_EQ(got.failedAt, want.failedAt);
    }
}

// The same random mix of readInt, readInts and scanOperator over token soup
// (numbers read one by one may have been found ahead by a block scan, and the
// operator scan may take a number's sign in between) gives the same results
// on the scan as on the plain one, however the input arrives, up to the
// first failure (where the solver stops reading).
TEST_P(FasterScan, AgreesOnMixedReading) {
    std::mt19937 random(23);
    const std::vector<std::string> pieces = {"0",    "7",     "-3",     "42", "-42", "999", "-9999",
                                             "1234", "12345", "-12345", "+5", "-",   "+",   "*",
                                             "--1",  "1-2",   "5-",     "x",  "-0",  "007", "2147483648"};
    const std::vector<std::string> gaps = {" ", "\n", "  ", "\t", "\r\n", "", "          "};
    for (int round = 0; round < 400; ++round) {
        const int tokens = 1 + static_cast<int>(random() % 600);
        const std::string text = tokenSoup(random, pieces, 5, gaps, tokens, 16);
        const auto opsSeed = static_cast<uint32_t>(random());
        const std::size_t chunk = random() % 2 ? 1 + random() % 100 : 1 << 20;
        const std::size_t readSize = random() % 2 ? 16 + random() % 300 : Reader::kReadSize;
        const auto logOf = [&](genref::NumberScan scan) {
            Source source{text, chunk};
            Reader reader(Source::fill, &source, readSize);
            reader.useNumberScan(scan);
            std::mt19937 ops(opsSeed);
            std::string log;
            for (int step = 0; step < 2000; ++step) {
                const uint32_t op = ops() % 8;
                bool last = false;
                if (op < 5) {
                    int32_t v = 0;
                    const bool ok = reader.readInt(&v);
                    log += ok ? std::to_string(v) : "fail";
                    last = !ok;
                } else if (op < 7) {
                    const int c = reader.scanOperator();
                    log += c == Reader::kEnd ? "end" : c == Reader::kBad ? "bad" : std::string(1, static_cast<char>(c));
                    last = c == Reader::kEnd || c == Reader::kBad;
                } else {
                    std::vector<int32_t> values(1 + ops() % 40);
                    const int64_t got = reader.readInts(values.data(), static_cast<int64_t>(values.size()));
                    log += "[";
                    for (int64_t i = 0; i < got; ++i) log += std::to_string(values[static_cast<std::size_t>(i)]) + " ";
                    log += "]";
                    last = got < static_cast<int64_t>(values.size());
                }
                log += '@';
                log += std::to_string(reader.offset());
                log += ' ';
                if (last) break;
            }
            return log;
        };
        ASSERT_EQ(logOf(GetParam()), logOf(genref::NumberScan::Plain)) << text;
    }
}

// The choice of scan: the best one is supported, and a forced one that the
// processor lacks stands in by the next simpler one it has (AVX-512 blocks,
// AVX2 blocks, SSSE3 windows, eight-byte run, plain).
TEST(NumberScans, ChoiceAndStandIns) {
    using genref::NumberScan;
    EXPECT_TRUE(genref::numberScanSupported(genref::bestNumberScan()));
    EXPECT_TRUE(genref::numberScanSupported(NumberScan::Plain));
    EXPECT_TRUE(genref::numberScanSupported(NumberScan::EightByte));
    const NumberScan simplerFirst[] = {NumberScan::Avx512Blocks, NumberScan::Avx2Blocks, NumberScan::Ssse3Windows,
                                       NumberScan::EightByte, NumberScan::Plain};
    // The chain as simplerNumberScan walks it (the benchmarks name what the
    // choice passed over by it), from the widest to the plain scan.
    EXPECT_EQ(genref::kWidestNumberScan, simplerFirst[0]);
    for (std::size_t i = 0; i < std::size(simplerFirst); ++i) {
        EXPECT_EQ(genref::simplerNumberScan(simplerFirst[i]),
                  simplerFirst[std::min(i + 1, std::size(simplerFirst) - 1)])
            << genref::numberScanName(simplerFirst[i]);
    }
    for (std::size_t i = 0; i < std::size(simplerFirst); ++i) {
        Source source{"", 1};
        Reader reader(Source::fill, &source);
        reader.useNumberScan(simplerFirst[i]);
        std::size_t want = i;
        while (!genref::numberScanSupported(simplerFirst[want])) ++want;
        EXPECT_EQ(reader.numberScan(), simplerFirst[want]) << genref::numberScanName(simplerFirst[i]);
    }
    // The best is the first of them that this processor has.
    std::size_t best = 0;
    while (!genref::numberScanSupported(simplerFirst[best])) ++best;
    EXPECT_EQ(genref::bestNumberScan(), simplerFirst[best]);
    Source source{"", 1};
    Reader reader(Source::fill, &source);
    EXPECT_EQ(reader.numberScan(), genref::bestNumberScan());
}

// The vector steps store whole vectors: readInts must still write nothing
// past the count it is given, whatever the count and wherever the run stops.
TEST_P(EveryScan, ReadIntsWriteNothingPastTheCount) {
    const genref::NumberScan scan = GetParam();
    constexpr int32_t kCanary = 0x5A5A5A5A;
    std::string dense;
    std::vector<int32_t> expected;
    for (int i = 0; i < 400; ++i) {
        const int32_t v = i % 7 == 0 ? -(i % 10) : i % 10;
        expected.push_back(v);
        dense += std::to_string(v) + (i % 5 == 0 ? "\n" : " ");
    }
    for (int64_t count = 1; count <= 300; count += count < 80 ? 1 : 37) {
        for (const std::size_t readSize : {std::size_t{100}, Reader::kReadSize}) {
            SCOPED_TRACE(std::string(genref::numberScanName(scan)) + " count " + std::to_string(count) + " read size " +
                         std::to_string(readSize));
            Source source{dense, 1 << 20};
            Reader reader(Source::fill, &source, readSize);
            reader.useNumberScan(scan);
            std::vector<int32_t> values(static_cast<std::size_t>(count) + 64, kCanary);
            ASSERT_EQ(reader.readInts(values.data(), count), count);
            for (std::size_t i = 0; i < values.size(); ++i) {
                ASSERT_EQ(values[i], i < static_cast<std::size_t>(count) ? expected[i] : kCanary) << i;
            }
        }
    }
}

// One piece at every offset of a run of short numbers, across the first
// blocks of the buffer and, with short reads, across its end: the scan reads
// the same numbers as the plain one, one by one and in runs, and fails at the
// same byte; so does the plain one whether its buffer holds the whole text or
// ends within it. Offsets that leave the same text (the piece goes after the
// last whole filler before the offset) are read once.
TEST_P(FasterScan, PieceAtEveryBlockOffset) {
    using namespace std::string_literals;
    const std::vector<std::string> pieces = {"-1234",       "9999",        "12345",       "-12345",    "2147483647",
                                             "+5",          "5-3",         "--1",         "-",         "x",
                                             "\0"s,         "\xFF"s,       "-0",          "00000",     "2147483648",
                                             "-2147483649", "-2147483648", "00000000001", "+123456789"};
    const std::vector<std::string> fillers = {"1 ",     "-7 ",         "42\n",         "-123 ",
                                              "9999\t", "12 -3456 7 ", "-1234567890 ", "2147483647\n"};
    // The buffer's end within the text, and a buffer that holds it all.
    constexpr std::size_t kShortRead = 150;
    const auto logOf = [](const std::string& text, genref::NumberScan scan, std::size_t readSize) {
        Source source{text, 1 << 20};
        Reader reader(Source::fill, &source, readSize);
        reader.useNumberScan(scan);
        std::vector<int32_t> values(400);
        std::string log;
        for (int64_t want = 1;; want = want % 50 + 7) {
            const int64_t got =
                want == 1 ? (reader.readInt(values.data()) ? 1 : 0) : reader.readInts(values.data(), want);
            for (int64_t i = 0; i < got; ++i) log += std::to_string(values[static_cast<std::size_t>(i)]) + " ";
            log += '@';
            log += std::to_string(reader.offset());
            log += ' ';
            if (got < want) break;
        }
        return log;
    };
    for (const std::string& filler : fillers) {
        for (const std::string& piece : pieces) {
            std::string before;  // the text of the offset before
            for (std::size_t at = 0; at < 200; ++at) {
                std::string text;
                while (text.size() < at) text += filler;
                text.resize(at);
                // Not inside a number: a digit cut off at the end goes.
                while (!text.empty() && text.back() != ' ' && text.back() != '\n' && text.back() != '\t') {
                    text.pop_back();
                }
                text += piece + " ";
                while (text.size() < 400) text += filler;
                if (text == before) continue;
                before = text;
                SCOPED_TRACE("filler \"" + filler + "\" piece \"" + piece + "\" at " + std::to_string(at));
                const std::string want = logOf(text, genref::NumberScan::Plain, wholeText(text));
                ASSERT_EQ(logOf(text, genref::NumberScan::Plain, kShortRead), want);
                ASSERT_EQ(logOf(text, GetParam(), kShortRead), want);
                ASSERT_EQ(logOf(text, GetParam(), wholeText(text)), want);
            }
        }
    }
}

// The solver's way with small terms, readInt and scanOperator only, so that
// every number comes from the numbers found ahead where a scan finds them: a
// piece at every offset of a run of 1 x 1 terms, read by the scan as by the
// plain one.
TEST_P(FasterScan, FoundAheadAtEveryOffset) {
    using namespace std::string_literals;
    const std::vector<std::string> pieces = {"-1234", "12345", "+5", "5-3", "--1", "x", "\0"s, "-", "*", "7+"};
    const std::string term = "1 1\n-7\n+\n";
    const auto logOf = [](const std::string& text, genref::NumberScan scan) {
        Source source{text, 1 << 20};
        Reader reader(Source::fill, &source, wholeText(text));
        reader.useNumberScan(scan);
        std::string log;
        for (int step = 0; step < 400; ++step) {
            int32_t v = 0;
            if (step % 4 == 3) {
                const int c = reader.scanOperator();
                log += (c == Reader::kEnd ? "end" : c == Reader::kBad ? "bad" : std::string(1, static_cast<char>(c)));
                if (c == Reader::kEnd || c == Reader::kBad) break;
            } else {
                const bool ok = reader.readInt(&v);
                log += ok ? std::to_string(v) : "fail";
                if (!ok) break;
            }
            log += '@';
            log += std::to_string(reader.offset());
            log += ' ';
        }
        return log;
    };
    for (const std::string& piece : pieces) {
        for (std::size_t at = 0; at < 2 * 128 + 10; ++at) {
            std::string text;
            while (text.size() < at + term.size()) text += term;
            text.insert(at, piece);
            while (text.size() < 600) text += term;
            ASSERT_EQ(logOf(text, GetParam()), logOf(text, genref::NumberScan::Plain))
                << "piece \"" << piece << "\" at " << at;
        }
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
