// Number formatting and the buffered writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "string_sink.h"
#include "text/writer.h"

namespace {

using genref::Writer;

// The text one of the formatting functions writes for v. Every buffer has the
// room the widest of them needs.
std::string text(char* (*format)(char*, int32_t), int32_t v) {
    char buffer[genref::kIntRoom];
    return std::string(buffer, format(buffer, v));
}

std::string byWords(int32_t v) { return text(genref::writeIntByWords, v); }
std::string chosen(int32_t v) { return text(genref::writeInt, v); }
std::string plain(int32_t v) { return text(genref::writeIntPlain, v); }

TEST(WriteInt, PowersOfTenAndEdges) {
    std::vector<int64_t> values = {0, 1, -1, 2147483647, -2147483648LL};
    for (int64_t p = 10; p <= 1000000000; p *= 10) {
        for (int64_t v : {p - 1, p, p + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (int64_t v64 : values) {
        const int32_t v = static_cast<int32_t>(v64);
        EXPECT_EQ(plain(v), std::to_string(v));
        EXPECT_EQ(byWords(v), std::to_string(v));
        EXPECT_EQ(chosen(v), std::to_string(v));
    }
    std::mt19937 random(3);
    for (int i = 0; i < 100000; ++i) {
        const int32_t v = static_cast<int32_t>(random() >> (random() % 32)) * (i % 2 ? 1 : -1);
        ASSERT_EQ(byWords(v), std::to_string(v));
        ASSERT_EQ(chosen(v), std::to_string(v));
    }
}

TEST(WriteInt, EveryValueAroundTheTable) {
    for (int32_t v = -20000; v <= 20000; ++v) {
        ASSERT_EQ(chosen(v), std::to_string(v)) << v;
        ASSERT_EQ(text(genref::writeIntBlank, v), std::to_string(v) + " ") << v;
    }
    for (const int32_t v : {2147483647, -2147483647 - 1, 1000000000, -999999999}) {
        EXPECT_EQ(text(genref::writeIntBlank, v), std::to_string(v) + " ");
    }
}

using testutil::Collect;

TEST(Writer, WritesEverythingInOrder) {
    Collect sink;
    std::string expected;
    {
        Writer out(Collect::sink, &sink, 300);
        for (int i = -5000; i < 5000; ++i) {
            out.putInt(i * 7919);
            out.putChar(i % 10 ? ' ' : '\n');
            expected += std::to_string(i * 7919) + (i % 10 ? ' ' : '\n');
        }
        out.putText(std::string(1000, 'z').c_str());
        expected += std::string(1000, 'z');
        EXPECT_EQ(out.flush(), 0);
    }
    EXPECT_EQ(sink.text, expected);
    EXPECT_GT(sink.calls, 1);
}

TEST(Writer, AFailedWriteIsKeptAndStopsOutput) {
    Collect sink;
    sink.failAfter = 1;
    Writer out(Collect::sink, &sink, Writer::kMinRoom);
    for (int i = 0; i < 1000; ++i) out.putInt(i);
    EXPECT_EQ(out.flush(), ENOSPC);
    EXPECT_EQ(out.error(), ENOSPC);
    EXPECT_EQ(sink.calls, 1);
}

}  // namespace
