// The matrix text format: reading a matrix (also into the array of a spare
// record) and writing one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "matrix/matrix_text.h"
#include "string_sink.h"
#include "text/reader.h"
#include "text/writer.h"

namespace {

using genref::Matrix;
using genref::Reader;
using genref::Writer;
using testutil::Collect;

// The record owns the array that matInit gives it, so a test must free it unless a load takes it
// over.
Matrix spareOf(int32_t rows, int32_t cols) {
    Matrix m{};
    genref::matInit(&m, rows, cols);
    return m;
}

// Runs text through a Reader with a 64-byte read size and passes on the loader's status: the tests
// expect 0 for a full matrix, -1 for a bad one.
int load(const std::string& text, Matrix* m, Matrix* spare) {
    Reader::MemorySource source{text.data(), text.size(), 7};
    Reader in(Reader::fillFromMemory, &source, 64);
    return genref::matLoadReusing(&in, m, spare);
}

TEST(MatLoadReusing, TakesALargeEnoughSpare) {
    Matrix spare = spareOf(3, 3);
    int32_t* const array = spare.values;
    Matrix m{};
    ASSERT_EQ(load("2 2 1 -2 3 -4", &m, &spare), 0);
    EXPECT_EQ(m.values, array);
    // The array has moved to m, so the one matFree below releases it; freeing through both records
    // would free it twice.
    EXPECT_EQ(spare.values, nullptr);
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 2);
    EXPECT_EQ(m.values[3], -4);
    genref::matFree(&m);
}

TEST(MatLoadReusing, LeavesASmallSpare) {
    // Three values of room against the four that a 2 x 2 matrix needs, so both records end up
    // owning an array and both are freed.
    Matrix spare = spareOf(1, 3);
    int32_t* const array = spare.values;
    Matrix m{};
    ASSERT_EQ(load("2 2 1 2 3 4", &m, &spare), 0);
    EXPECT_NE(m.values, array);
    EXPECT_EQ(spare.values, array);
    genref::matFree(&m);
    genref::matFree(&spare);
}

TEST(MatLoadReusing, GrowsFromTheSpare) {
    // A spare of more than the first capacity, then a matrix larger still.
    const int32_t spareRows = (1 << 20) + 3;
    Matrix spare = spareOf(spareRows, 1);
    const int32_t rows = (1 << 21) + 5;
    std::string text = std::to_string(rows) + " 1\n";
    // Values cycle through -500 to 499 by index, so an element lost or shifted while the array
    // grows shows up.
    for (int32_t i = 0; i < rows; ++i) text += std::to_string(i % 1000 - 500) + "\n";
    Matrix m{};
    ASSERT_EQ(load(text, &m, &spare), 0);
    EXPECT_EQ(spare.values, nullptr);
    for (int32_t i = 0; i < rows; i += 9973) ASSERT_EQ(m.values[i], i % 1000 - 500) << i;
    // The stride of 9973 does not land on the last element, index 2097156, so it is checked by
    // itself: 156 - 500 = -344.
    EXPECT_EQ(m.values[rows - 1], (rows - 1) % 1000 - 500);
    genref::matFree(&m);
}

TEST(MatLoadReusing, AFailedLoadReleasesTheTakenArray) {
    Matrix spare = spareOf(4, 4);
    Matrix m{};
    // The spare's 16 values are room enough for 2 x 2, and the bad token stands where the third
    // value belongs.
    EXPECT_EQ(load("2 2 1 2 x", &m, &spare), -1);
    EXPECT_EQ(m.values, nullptr);
    EXPECT_EQ(spare.values, nullptr);  // the sanitizer build shows it was freed, not lost
}

TEST(MatPrint, TextFormat) {
    struct Row {
        int32_t rows, cols;
        std::vector<int32_t> values;
        std::string text;
    };
    // Zero columns still give one newline per row, while zero or negative rows give the header
    // alone.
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
        // Matrix points to mutable values and the row is const, hence the copy, which the vector
        // frees.
        std::vector<int32_t> values = row.values;
        genref::Matrix m{.values = values.data(), .cols = row.cols, .rows = row.rows};
        genref::matPrint(&m, &out);
        out.flush();
        EXPECT_EQ(sink.text, row.text);
    }
    // More rows of no columns than one buffer holds.
    Collect sink;
    Writer out(Collect::sink, &sink, Writer::kMinRoom);
    genref::Matrix empty{.values = nullptr, .cols = 0, .rows = 1000};
    genref::matPrint(&empty, &out);
    out.flush();
    EXPECT_EQ(sink.text, "1000 0\n" + std::string(1000, '\n'));
}

}  // namespace
