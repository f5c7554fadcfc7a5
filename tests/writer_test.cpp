// Number formatting and the buffered writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "matrix/matrix_text.h"
#include "text/writer.h"

namespace {

using genref::Writer;

// The text one of the formatting functions writes for v. Every buffer has the
// room the widest of them needs.
std::string text(char* (*format)(char*, int32_t), int32_t v) {
    char buffer[genref::kIntRoom];
    return std::string(buffer, format(buffer, v));
}

std::string branchFree(int32_t v) { return text(genref::writeIntBranchFree, v); }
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
        EXPECT_EQ(branchFree(v), std::to_string(v));
        EXPECT_EQ(chosen(v), std::to_string(v));
    }
    std::mt19937 random(3);
    for (int i = 0; i < 100000; ++i) {
        const int32_t v = static_cast<int32_t>(random() >> (random() % 32)) * (i % 2 ? 1 : -1);
        ASSERT_EQ(branchFree(v), std::to_string(v));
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

struct Collect {
    std::string text;
    int failAfter = -1;  // calls that succeed before every call fails
    int calls = 0;
    static int sink(void* self, const char* data, std::size_t size) {
        Collect& c = *static_cast<Collect*>(self);
        if (c.failAfter >= 0 && c.calls >= c.failAfter) return ENOSPC;
        ++c.calls;
        c.text.append(data, size);
        return 0;
    }
};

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

TEST(MatPrint, TextFormat) {
    struct Row {
        int32_t rows, cols;
        std::vector<int32_t> values;
        std::string text;
    };
    const Row rowsTable[] = {
        {2, 3, {1, -2, 3, 40, 5, -6}, "2 3\n1 -2 3\n40 5 -6\n"},
        {3, 1, {1, 2, 3}, "3 1\n1\n2\n3\n"},
        {1, 3, {1, 2, 3}, "1 3\n1 2 3\n"},
        {0, 3, {}, "0 3\n"},
        {3, 0, {}, "3 0\n\n\n\n"},
        {-2, -3, {1, 2, 3, 4, 5, 6}, "-2 -3\n"},
        {1, 1, {-2147483647 - 1}, "1 1\n-2147483648\n"},
    };
    for (const Row& row : rowsTable) {
        Collect sink;
        Writer out(Collect::sink, &sink, Writer::kMinRoom);
        std::vector<int32_t> values = row.values;
        genref::Matrix m{values.data(), row.cols, row.rows};
        genref::matPrint(&m, &out);
        out.flush();
        EXPECT_EQ(sink.text, row.text);
    }
    // More rows of no columns than one buffer holds.
    Collect sink;
    Writer out(Collect::sink, &sink, Writer::kMinRoom);
    genref::Matrix empty{nullptr, 0, 1000};
    genref::matPrint(&empty, &out);
    out.flush();
    EXPECT_EQ(sink.text, "1000 0\n" + std::string(1000, '\n'));
}

TEST(Matrix, ArraySizeRule) {
    std::size_t bytes = 99;
    EXPECT_TRUE(genref::matBytes(0, -5, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(genref::matBytes(-3, -4, &bytes));
    EXPECT_EQ(bytes, 48u);
    EXPECT_TRUE(genref::matBytes(65536, 65536, &bytes));
    EXPECT_EQ(bytes, std::size_t{1} << 34);
    EXPECT_FALSE(genref::matBytes(-1, 1, &bytes));
    EXPECT_FALSE(genref::matBytes(1, -1, &bytes));
    EXPECT_FALSE(genref::matBytes(-2147483647 - 1, -2147483647 - 1, &bytes));

    int32_t values[] = {1, 2, 3, 4, 5, 6};
    genref::Matrix src{values, -3, -2};
    genref::Matrix copy{};
    genref::matCopy(&src, &copy);
    ASSERT_NE(copy.values, src.values);
    EXPECT_EQ(copy.rows, -2);
    EXPECT_EQ(copy.cols, -3);
    EXPECT_EQ(std::vector<int32_t>(copy.values, copy.values + 6), std::vector<int32_t>(values, values + 6));
    genref::matFree(&copy);
}

}  // namespace
