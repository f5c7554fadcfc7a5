// The matrix record: the size of its array and its life cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "matrix/matrix.h"

#if defined(__linux__)
#include <unistd.h>
#endif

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

// Fills elements [from, to) of an array with a pattern of their indices.
void fill(int32_t* values, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) values[i] = static_cast<int32_t>(i * 2654435761u);
}

// The first element of [0, count) that does not hold the pattern, or count.
std::size_t firstWrong(const int32_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] != static_cast<int32_t>(i * 2654435761u)) return i;
    }
    return count;
}

// An array grows the way a term's array does, written before each growth,
// and keeps every value on the way, whatever it came from: the heap, a
// mapping reserved for what a header claims, a claim beyond the machine's
// memory, or an array made for a known size that is grown all the same.
TEST(MatrixArrays, GrowingKeepsEveryValue) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Row {
        const char* name;
        std::size_t first;  // bytes
        std::size_t most;   // the claim; 0 for an array made by matAllocate
        std::vector<std::size_t> sizes;
    };
    const Row rows[] = {
        {"small, from the heap", 64, 1024, {256, 1024}},
        {"below the mapped sizes", kMiB / 2, 3 * kMiB / 2, {kMiB, 3 * kMiB / 2}},
        {"reserved for the claim", 4 * kMiB, 36'000'000, {8 * kMiB, 16 * kMiB, 32 * kMiB, 36'000'000}},
        {"a claim beyond any machine", 4 * kMiB, SIZE_MAX, {8 * kMiB, 20 * kMiB + 12}},
        {"grown beyond its claim", 4 * kMiB, 4 * kMiB, {6 * kMiB, 9 * kMiB}},
        {"made for a known size", 3 * kMiB, 0, {5 * kMiB, 11 * kMiB}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* block = row.most == 0 ? genref::matAllocate(row.first, genref::ArrayUse::Written)
                                    : genref::matAllocateGrowing(row.first, row.most);
        ASSERT_NE(block, nullptr);
        std::size_t have = row.first / 4;
        fill(static_cast<int32_t*>(block), 0, have);
        for (const std::size_t bytes : row.sizes) {
            block = genref::matReallocate(block, bytes);
            ASSERT_NE(block, nullptr);
            fill(static_cast<int32_t*>(block), have, bytes / 4);
            have = bytes / 4;
        }
        EXPECT_EQ(firstWrong(static_cast<const int32_t*>(block), have), have);
        genref::matRelease(block);
    }
}

// Every kind of array can be released, and a null one is left alone.
TEST(MatrixArrays, EveryKindIsReleased) {
    for (const std::size_t bytes : {std::size_t{16}, std::size_t{8} << 20}) {
        for (const auto use : {genref::ArrayUse::Written, genref::ArrayUse::Zeroed, genref::ArrayUse::Untouched}) {
            void* block = genref::matAllocate(bytes, use);
            ASSERT_NE(block, nullptr);
            if (use == genref::ArrayUse::Zeroed) {
                const auto* values = static_cast<const int32_t*>(block);
                EXPECT_EQ(values[0], 0);
                EXPECT_EQ(values[bytes / 4 - 1], 0);
            }
            static_cast<int32_t*>(block)[bytes / 4 - 1] = 7;
            genref::matRelease(block);
        }
    }
    genref::matRelease(nullptr);
}

#if defined(__linux__)
// Resident bytes of this process, from /proc; 0 where it cannot be read.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0;
    std::size_t resident = 0;
    if (!(statm >> total >> resident)) return 0;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Within its claim an array grows where it is, without a copy; and the
// claim itself takes memory only as the array grows into it.
TEST(MatrixArrays, GrowingWithinTheClaimStaysInPlaceAndCostsOnlyWhatIsUsed) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::size_t before = residentBytes();
    void* block = genref::matAllocateGrowing(4 * kMiB, 1024 * kMiB);
    ASSERT_NE(block, nullptr);
    fill(static_cast<int32_t*>(block), 0, kMiB);
    void* grown = genref::matReallocate(block, 8 * kMiB);
    EXPECT_EQ(grown, block);
    ASSERT_NE(grown, nullptr);
    fill(static_cast<int32_t*>(grown), kMiB, 2 * kMiB);
    const std::size_t after = residentBytes();
    if (before != 0 && after != 0) {
        EXPECT_LT(after - before, 64 * kMiB);
    }
    EXPECT_EQ(firstWrong(static_cast<const int32_t*>(grown), 2 * kMiB), 2 * kMiB);
    genref::matRelease(grown);
}

// While kept, a released array's mapping comes back, pages and all, for the
// next array of its size, also one that grows into it; an array of another
// size gets new memory only once the kept one is given back; and once
// keeping is off, nothing released comes back.
TEST(MatrixArrays, KeptMappingsAreReusedWithoutAddingToTheMemoryInUse) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::size_t before = residentBytes();
    genref::matKeepReleased(true);
    auto* first = static_cast<int32_t*>(genref::matAllocate(4 * kMiB, genref::ArrayUse::Written));
    ASSERT_NE(first, nullptr);
    fill(first, 0, kMiB);
    genref::matRelease(first);
    auto* again = static_cast<int32_t*>(genref::matAllocateGrowing(kMiB, 4 * kMiB));
    ASSERT_EQ(again, first);
    EXPECT_EQ(firstWrong(again, kMiB), kMiB);  // the same pages, not new zero ones
    again = static_cast<int32_t*>(genref::matReallocate(again, 4 * kMiB));
    ASSERT_EQ(again, first);
    genref::matRelease(again);

    auto* other = static_cast<int32_t*>(genref::matAllocate(16 * kMiB, genref::ArrayUse::Written));
    ASSERT_NE(other, nullptr);
    fill(other, 0, 4 * kMiB);
    const std::size_t after = residentBytes();
    if (before != 0 && after != 0) {
        EXPECT_LT(after - before, 18 * kMiB);  // 20 MiB if the kept 4 MiB were still held
    }
    genref::matRelease(other);

    genref::matKeepReleased(false);  // gives `other` back: what comes next is new zero pages
    auto* fresh = static_cast<int32_t*>(genref::matAllocate(16 * kMiB, genref::ArrayUse::Written));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[12345], 0);
    genref::matRelease(fresh);
}

// A kept mapping taken by an array that then grows past the pages it had:
// the other kept mapping is given back before the new pages come.
TEST(MatrixArrays, AKeptMappingThatGrowsGivesTheOthersBack) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    genref::matKeepReleased(true);
    auto* growing = static_cast<int32_t*>(genref::matAllocateGrowing(kMiB, 4 * kMiB));  // 1 MiB of pages
    auto* whole = static_cast<int32_t*>(genref::matAllocate(4 * kMiB, genref::ArrayUse::Written));
    ASSERT_NE(growing, nullptr);
    ASSERT_NE(whole, nullptr);
    fill(whole, 0, kMiB);
    genref::matRelease(growing);
    genref::matRelease(whole);
    const std::size_t before = residentBytes();
    auto* again = static_cast<int32_t*>(genref::matAllocateGrowing(kMiB, 4 * kMiB));
    ASSERT_EQ(again, growing);
    again = static_cast<int32_t*>(genref::matReallocate(again, 4 * kMiB));
    ASSERT_NE(again, nullptr);
    fill(again, 0, kMiB);
    const std::size_t after = residentBytes();
    if (before != 0 && after != 0) {
        EXPECT_LE(after, before);  // 3 MiB more if `whole` were still kept
    }
    auto* next = static_cast<int32_t*>(genref::matAllocate(4 * kMiB, genref::ArrayUse::Written));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next[12345], 0);  // not `whole`'s pages
    genref::matRelease(next);
    genref::matRelease(again);
    genref::matKeepReleased(false);
}
#endif

}  // namespace
