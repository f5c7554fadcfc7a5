// Every multiply kernel this build has agrees with the plain triple loop, the
// definition; a kernel the processor lacks is skipped, saying what it lacks.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "solver/kernel.h"

// How the tests show a kernel: by its name.
namespace genref {
void PrintTo(KernelVariant value, std::ostream* out) { *out << kernelName(value); }
}  // namespace genref

namespace {

using genref::KernelVariant;

// What the processor (or the build) lacks to run the kernel, or nullptr.
const char* kernelLack(KernelVariant variant) {
    if (genref::kernelSupported(variant)) return nullptr;
#if GENREF_X86
    switch (variant) {
        case KernelVariant::Avx2: return "AVX2";
        case KernelVariant::Avx512: return "AVX-512F";
        case KernelVariant::Reference:
        case KernelVariant::Portable: break;
    }
    return "what the kernel needs";
#else
    return "an x86-64 build";
#endif
}

std::vector<int32_t> randomValues(std::mt19937& random, int64_t count, bool extreme) {
    std::vector<int32_t> v(static_cast<std::size_t>(count));
    for (auto& x : v) {
        x = extreme ? static_cast<int32_t>(random()) : static_cast<int32_t>(random() % 100) - 50;
        if (extreme && random() % 8 == 0) x = random() % 2 ? 2147483647 : -2147483647 - 1;
    }
    return v;
}

TEST(Kernel, ReferenceIsTheDefinition) {
    // [1 2; 3 4] * [5 6; 7 8] and a product that wraps.
    const int32_t a[] = {1, 2, 3, 4};
    const int32_t b[] = {5, 6, 7, 8};
    int32_t c[4];
    genref::multiplyReference(a, b, c, 2, 2, 2);
    EXPECT_EQ(std::vector<int32_t>(c, c + 4), (std::vector<int32_t>{19, 22, 43, 50}));
    const int32_t big[] = {65536, 2147483647};
    const int32_t col[] = {65536, 2};
    genref::multiplyReference(big, col, c, 1, 2, 1);
    EXPECT_EQ(c[0], -2);
}

TEST(Kernel, BestIsSupported) { EXPECT_TRUE(genref::kernelSupported(genref::bestKernel())); }

// Each test runs once for every kernel but the reference, which they are
// held to.
class Kernels : public testing::TestWithParam<KernelVariant> {
protected:
    void SetUp() override {
        const char* lack = kernelLack(GetParam());
        if (lack != nullptr) {
            GTEST_SKIP() << genref::kernelName(GetParam()) << " kernel skipped: this processor (or build) lacks "
                         << lack;
        }
    }

    // The kernel against the reference on random m x k and k x n matrices.
    static void checkShape(int64_t m, int64_t k, int64_t n, bool extreme) {
        std::mt19937 random(static_cast<unsigned>(m * 1000003 + k * 1009 + n));
        const std::vector<int32_t> a = randomValues(random, m * k, extreme);
        const std::vector<int32_t> b = randomValues(random, k * n, extreme);
        checkProduct(a, b, m, k, n, extreme ? " (extreme values)" : "");
    }

    static void checkProduct(const std::vector<int32_t>& a, const std::vector<int32_t>& b, int64_t m, int64_t k,
                             int64_t n, const char* values) {
        std::vector<int32_t> expected(static_cast<std::size_t>(m * n));
        genref::multiplyReference(a.data(), b.data(), expected.data(), m, k, n);
        std::vector<int32_t> got(expected.size(), 12345);
        genref::multiplyWith(GetParam(), a.data(), b.data(), got.data(), m, k, n);
        ASSERT_EQ(got, expected) << genref::kernelName(GetParam()) << " on " << m << " x " << k << " x " << n << values;
    }
};

// Every kernel but the reference.
std::vector<KernelVariant> fasterKernels() {
    std::vector<KernelVariant> kernels;
    for (const KernelVariant variant : genref::kAllKernels) {
        if (variant != KernelVariant::Reference) kernels.push_back(variant);
    }
    return kernels;
}

INSTANTIATE_TEST_SUITE_P(Kernel, Kernels, testing::ValuesIn(fasterKernels()),
                         [](const testing::TestParamInfo<KernelVariant>& variant) {
                             return std::string(genref::kernelName(variant.param));
                         });

TEST_P(Kernels, AwkwardShapesAgree) {
    const int64_t sizes[] = {1, 2, 3, 5, 7, 8, 13, 16, 17, 31, 32, 33, 64, 97};
    for (int64_t m : sizes)
        for (int64_t k : sizes)
            for (int64_t n : {int64_t{1}, int64_t{4}, int64_t{15}, int64_t{16}, int64_t{33}, int64_t{97}})
                checkShape(m, k, n, (m + k + n) % 2 == 0);
}

TEST_P(Kernels, BlockBoundariesAgree) {
    // Around the row block (192), the inner slice (256) and odd panel edges.
    checkShape(191, 255, 47, false);
    checkShape(193, 257, 65, true);
    checkShape(384, 512, 33, true);
    checkShape(1, 600, 300, true);
    checkShape(300, 600, 1, false);
    checkShape(200, 1, 200, true);
    checkShape(211, 307, 401, true);
}

// Values within 16 bits (the AVX2 kernel takes two steps at once for them),
// their extremes often; one value just beyond them in either factor (the
// 32-bit steps again). Depths around the slice of two steps at a time (512)
// and odd ones, which end with a half step.
TEST_P(Kernels, SixteenBitValuesAgree) {
    struct Shape {
        int64_t m, k, n;
    };
    for (const Shape shape : {Shape{7, 1, 16}, Shape{13, 511, 33}, Shape{191, 513, 47}, Shape{6, 1025, 17},
                              Shape{64, 512, 64}, Shape{200, 3, 100}}) {
        std::mt19937 random(static_cast<unsigned>(shape.m * 7 + shape.k));
        const auto values = [&random](int64_t count) {
            std::vector<int32_t> v(static_cast<std::size_t>(count));
            for (auto& x : v) {
                const auto draw = static_cast<uint32_t>(random());
                x = draw % 4 == 0 ? -32768 : draw % 4 == 1 ? 32767 : static_cast<int16_t>(draw >> 16);
            }
            return v;
        };
        std::vector<int32_t> a = values(shape.m * shape.k);
        std::vector<int32_t> b = values(shape.k * shape.n);
        checkProduct(a, b, shape.m, shape.k, shape.n, " (16-bit values)");
        a.back() = 32768;
        checkProduct(a, b, shape.m, shape.k, shape.n, " (one value of A beyond 16 bits)");
        a.back() = -32768;
        b.front() = -32769;
        checkProduct(a, b, shape.m, shape.k, shape.n, " (one value of B beyond 16 bits)");
    }
}

TEST_P(Kernels, WideSlabsAgree) {
    // More columns than one packed slab of B holds.
    checkShape(13, 40, 4096 + 37, true);
}

}  // namespace
