// The matrix record: the size of its array and its life cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "matrix/matrix.h"

namespace {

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
}

TEST(Matrix, InitAndFree) {
    genref::Matrix m{};
    genref::matInit(&m, 3, 2);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.cols, 2);
    ASSERT_NE(m.values, nullptr);
    for (int i = 0; i < 6; ++i) m.values[i] = i;  // the sanitizer build sees the array is this large
    genref::matFree(&m);
    EXPECT_EQ(m.values, nullptr);
    genref::matFree(&m);  // a record without an array is left alone

    genref::matInitZero(&m, 2, 0);
    EXPECT_EQ(m.values, nullptr);
    genref::matInitZero(&m, 2, 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.values[i], 0);
    genref::matFree(&m);

    // An array never to be touched is still an array of that size.
    genref::matInitUntouched(&m, 4, 5);
    EXPECT_EQ(m.rows, 4);
    EXPECT_EQ(m.cols, 5);
    ASSERT_NE(m.values, nullptr);
    m.values[19] = 1;
    genref::matFree(&m);
}

// Every way of making an array ends with the same report for a shape that
// cannot exist.
TEST(Matrix, AnImpossibleShapeEndsWithTheReport) {
    const std::string report = "ERROR: malloc fail: matInit\\(\\) line 149 in qelmora5-hw05-genref\n";
    genref::Matrix m{};
    EXPECT_EXIT(genref::matInit(&m, -1, 3), testing::ExitedWithCode(255), report);
    EXPECT_EXIT(genref::matInitZero(&m, 3, -1), testing::ExitedWithCode(255), report);
    EXPECT_EXIT(genref::matInitUntouched(&m, -2, 1), testing::ExitedWithCode(255), report);
}

}  // namespace
