// Number formatting and the buffered writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "string_sink.h"
#include "text/number_write_avx2.h"
#include "text/writer.h"

namespace {

using genref::Writer;

// The text one of the formatting functions writes for v. Every buffer has the
// room the widest of them needs.
std::string text(char* (*format)(char*, int32_t), int32_t v) {
    char buffer[genref::kIntRoom];
    // The formatting function returns the end of what it wrote, so the string is built from a
    // range and needs no terminating NUL.
    return std::string(buffer, format(buffer, v));
}

std::string byWords(int32_t v) { return text(genref::writeIntByWords, v); }
std::string chosen(int32_t v) { return text(genref::writeInt, v); }
std::string plain(int32_t v) { return text(genref::writeIntPlain, v); }

TEST(WriteInt, PowersOfTenAndEdges) {
    // Held in 64 bits because the loop below steps p to 10^10 before it stops, which 32 bits
    // cannot hold.
    std::vector<int64_t> values = {0, 1, -1, 2147483647, -2147483648LL};
    for (int64_t p = 10; p <= 1000000000; p *= 10) {
        // The number of digits changes here: 99, 100 and 101 cover both sides of the step from two
        // to three.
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
        // The shift by 0 to 31 bits spreads the values over all lengths. Without it about 95 in
        // 100 would have nine or ten digits and short numbers would hardly be tried.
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
    // The minimum is written as a subtraction because 2147483648 does not fit an int; a plain
    // -2147483648 would have a wider type, and the list needs a single one.
    for (const int32_t v : {2147483647, -2147483647 - 1, 1000000000, -999999999}) {
        EXPECT_EQ(text(genref::writeIntBlank, v), std::to_string(v) + " ");
    }
}

// A way of writing runs of values, each followed by a blank, and what it
// needs of the processor.
struct RunWriter {
    const char* name;
    char* (*write)(char* p, const int32_t* values, int64_t count);
    bool supported;
};

const RunWriter kRunWriters[] = {
    {"plain", genref::writeIntsBlankPlain, true},
#if GENREF_X86
    {"avx2-eights", genref::avx2::writeIntsBlank, genref::cpu::avx2()},
#endif
};

// Every run writer on runs of values of every length, from the whole range
// and its edges, in every mix (eights all of three digits or fewer, which
// the vector writer writes from the table, and eights with one longer value
// anywhere): the text of each value and a blank, and nothing written past
// kIntBlankBytes a value.
TEST(WriteInts, RunsOfEveryLengthAndMix) {
    std::vector<int32_t> edges = {0, 1, -1, 9, -9, 999, -999, 1000, -1000, 2147483647, -2147483647 - 1, -2147483647};
    for (int64_t p = 10; p <= 1000000000; p *= 10) {
        for (const int64_t v : {p - 1, p, p + 1}) {
            edges.push_back(static_cast<int32_t>(v));
            edges.push_back(static_cast<int32_t>(-v));
        }
    }
    std::mt19937 random(8);
    std::vector<std::vector<int32_t>> runs;
    runs.push_back(edges);
    // Each edge at each place of an eight of small values, and after one.
    for (const int32_t edge : edges) {
        for (std::size_t at = 0; at < 9; ++at) {
            std::vector<int32_t> run = {7, -42, 0, 999, -5, 12, -999, 300, 1};
            run[at] = edge;
            runs.push_back(run);
        }
    }
    for (int round = 0; round < 2000; ++round) {
        std::vector<int32_t> run(random() % 41);
        const auto longShare = static_cast<uint32_t>(random() % 5);  // of four: none, one ... all, or each length alike
        for (int32_t& v : run) {
            if (longShare == 4) {
                const auto magnitude = static_cast<uint32_t>(random() >> (random() % 32));
                v = static_cast<int32_t>(random() % 2 != 0 ? magnitude : 0u - magnitude);
            } else if (random() % 4 < longShare) {
                v = edges[random() % edges.size()];
            } else {
                v = static_cast<int32_t>(random() % 1999) - 999;
            }
        }
        runs.push_back(run);
    }
    for (const RunWriter& writer : kRunWriters) {
        if (!writer.supported) {
            std::printf("%s skipped: this processor lacks what it needs\n", writer.name);
            continue;
        }
        for (const std::vector<int32_t>& run : runs) {
            std::string want;
            for (const int32_t v : run) want += std::to_string(v) + " ";
            const std::size_t room = run.size() * genref::kIntBlankBytes;
            std::vector<char> buffer(room + 64, '\x5A');
            char* end = writer.write(buffer.data(), run.data(), static_cast<int64_t>(run.size()));
            ASSERT_EQ(std::string(buffer.data(), end), want) << writer.name;
            for (std::size_t i = room; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], '\x5A') << writer.name << " past the room";
        }
    }
}

using testutil::Collect;

// A row through the writer: a blank between the values, the last character
// after them, however the buffer's end falls (the smallest buffer, and one
// that ends inside every run).
TEST(Writer, PutIntsWritesARow) {
    std::mt19937 random(4);
    for (const std::size_t capacity : {Writer::kMinRoom, Writer::kMinRoom + 37, Writer::kDefaultCapacity}) {
        for (const int64_t count : {int64_t{1}, int64_t{7}, int64_t{8}, int64_t{16}, int64_t{17}, int64_t{1000}}) {
            std::vector<int32_t> row(static_cast<std::size_t>(count));
            std::string want = "x";
            for (int32_t& v : row) {
                v = static_cast<int32_t>(random()) >> (random() % 32);
                want += std::to_string(v) + " ";
            }
            want.back() = '\n';
            Collect sink;
            {
                Writer out(Collect::sink, &sink, capacity);
                out.putChar('x');
                out.putInts(row.data(), count, '\n');
                EXPECT_EQ(out.flush(), 0);
            }
            EXPECT_EQ(sink.text, want) << "capacity " << capacity << " count " << count;
        }
    }
}

TEST(Writer, WritesEverythingInOrder) {
    Collect sink;
    std::string expected;
    {
        // The room of 300 is far less than the output, so the buffer must be emptied many times.
        // The inner block ends the writer's life before the sink's text is compared.
        Writer out(Collect::sink, &sink, 300);
        for (int i = -5000; i < 5000; ++i) {
            out.putInt(i * 7919);
            out.putChar(i % 10 ? ' ' : '\n');
            expected += std::to_string(i * 7919) + (i % 10 ? ' ' : '\n');
        }
        // A single text longer than the whole buffer, so it cannot be held there in one piece.
        out.putText(std::string(1000, 'z').c_str());
        expected += std::string(1000, 'z');
        EXPECT_EQ(out.flush(), 0);
    }
    EXPECT_EQ(sink.text, expected);
    EXPECT_GT(sink.calls, 1);
}

TEST(Writer, AFailedWriteIsKeptAndStopsOutput) {
    Collect sink;
    // The first call succeeds and later ones return ENOSPC. The 1000 numbers make 2890 characters.
    sink.failAfter = 1;
    Writer out(Collect::sink, &sink, Writer::kMinRoom);
    for (int i = 0; i < 1000; ++i) out.putInt(i);
    EXPECT_EQ(out.flush(), ENOSPC);
    EXPECT_EQ(out.error(), ENOSPC);
    // Collect counts only the calls it accepts, so this says that one piece got through and
    // nothing after the failure was taken.
    EXPECT_EQ(sink.calls, 1);
}

// A stand-in for write(2) that plays a script: each call takes the next
// entry, a count of bytes to accept (no more than offered) or -errno.
struct ScriptedWrite {
    // Static because write is passed as a plain function, with no object to carry state. The test
    // therefore has to set the script and clear the other two before each row.
    static std::vector<long> script;
    static std::size_t calls;
    static std::string written;
    static ssize_t write(int, const void* data, std::size_t size) {
        // Past the script's end: a failure, and an error the rows never expect.
        if (calls == script.size()) ADD_FAILURE() << "written again after the script ended";
        // Past the end it returns an error instead of reading beyond the vector.
        const long next = calls < script.size() ? script[calls] : -ENOTRECOVERABLE;
        ++calls;
        if (next < 0) {
            errno = static_cast<int>(-next);
            return -1;
        }
        // Accepting no more than was offered keeps to the contract of write(2), and keeps append
        // within the caller's data.
        const std::size_t put = static_cast<std::size_t>(next) < size ? static_cast<std::size_t>(next) : size;
        written.append(static_cast<const char*>(data), put);
        return static_cast<ssize_t>(put);
    }
};
std::vector<long> ScriptedWrite::script;
std::size_t ScriptedWrite::calls = 0;
std::string ScriptedWrite::written;

TEST(Writer, WriteAllRetriesWhatMayEndAndStopsAtWhatMayNot) {
    struct Row {
        std::vector<long> script;
        int result;
        std::size_t written;  // bytes of "0123456789" taken, in order
    };
    // In {4, -EINTR, -EINTR, 6} four bytes go out, two interrupted calls are repeated, and the
    // last call must offer the remaining six from the right place, since the bytes are compared
    // too.
    const Row rows[] = {
        {{10}, 0, 10},    {{3, 3, 3, 1}, 0, 10}, {{-EINTR, 10}, 0, 10},  {{4, -EINTR, -EINTR, 6}, 0, 10},
        {{0}, EIO, 0},  // once taking nothing, never asked again
        {{7, 0}, EIO, 7}, {{-EINTR, 0}, EIO, 0}, {{-ENOSPC}, ENOSPC, 0}, {{2, -EPIPE}, EPIPE, 2},
    };
    for (const Row& row : rows) {
        ScriptedWrite::script = row.script;
        ScriptedWrite::calls = 0;
        ScriptedWrite::written.clear();
        const std::string data = "0123456789";
        EXPECT_EQ(Writer::writeAll(ScriptedWrite::write, 1, data.data(), data.size()), row.result);
        // Checks both directions: fewer calls means that writeAll gave up early, more that it went
        // on after a final result.
        EXPECT_EQ(ScriptedWrite::calls, row.script.size());
        EXPECT_EQ(ScriptedWrite::written, data.substr(0, row.written));
    }
}

TEST(Writer, SinkToFdThroughAPipeAndOntoAFullDevice) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string data(3000, 'q');
    // Nothing reads the pipe until this returns, so the data must fit the pipe's own buffer, or
    // the write would block for good.
    EXPECT_EQ(Writer::sinkToFd(&ends[1], data.data(), data.size()), 0);
    ::close(ends[1]);
    std::string got;
    char chunk[512];
    // read returns 0 only once the last writing end is closed, which is why ends[1] is closed
    // before this loop.
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    ::close(ends[0]);
    EXPECT_EQ(got, data);

    // Opening this device works, but each write to it fails with ENOSPC, as on a full disk. Where
    // it does not exist the test is marked as skipped, after the pipe checks have already run.
    int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(Writer::sinkToFd(&full, data.data(), data.size()), ENOSPC);
    ::close(full);
}

}  // namespace
