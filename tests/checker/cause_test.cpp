// The likely cause of a wrong result: for each wrong reading of the
// homework, a small input, the reference's output, and the output of that
// reading worked out by hand; and outputs that no reading explains, for
// which nothing is claimed.
#include <gtest/gtest.h>

#include <string>

#include "checker/judge/cause.h"
#include "checker/reference/reference.h"

namespace genref::checker {
namespace {

// The reference's output for an input it accepts.
std::string reference(const std::string& input) {
    const Expected e = solveInProcess(input);
    EXPECT_EQ(e.status, 0) << input;
    return e.out;
}

struct Row {
    const char* reading;  // the cause expected
    const char* input;
    const char* wrong;  // the output of that reading, by hand
};

// Each input is chosen so that the readings tried before the expected one
// give other outputs.
const Row kReadings[] = {
    {"no-wrap", "1 1 2147483647 + 1 1 1", "1 1\n2147483648\n"},
    {"no-wrap", "1 1 65536 * 1 1 65536", "1 1\n4294967296\n"},
    // Each sum stops at 2147483647; clamping only the exact 2147483647 + ... gives no 0.
    {"saturating", "1 1 2147483647 + 1 1 2147483647 - 1 1 2147483647", "1 1\n0\n"},
    // -2^32 stops at -2147483648, 2^32 at 2147483647.
    {"saturating", "1 2 -65536 65536 * 2 1 65536 65536", "1 1\n-1\n"},
    // Exactly 4294967293, clamped; saturating would give 2147483646.
    {"clamped", "1 1 2147483647 + 1 1 2147483647 - 1 1 1", "1 1\n2147483647\n"},
    // (2^31 - 1)^2 = 2^62 - 2^32 + 1, to 53 bits 2^62 - 2^32.
    {"double", "1 1 2147483647 * 1 1 2147483647", "1 1\n4611686014132420608\n"},
    {"double-to-int", "1 1 2147483647 + 1 1 2", "1 1\n-2147483648\n"},
    {"float", "1 1 2147483647", "1 1\n2147483648\n"},
    {"float", "1 2 16777217 3 + 1 2 0 1", "1 2\n16777216 4\n"},
    {"float-to-int", "1 1 2147483647", "1 1\n-2147483648\n"},
    {"no-precedence", "1 1 2 + 1 1 3 * 1 1 4", "1 1\n20\n"},
    {"grouped-from-right", "1 1 5 - 1 1 3 + 1 1 1", "1 1\n1\n"},
    {"grouped-from-right", "1 1 5 - 1 1 3 - 1 1 1", "1 1\n3\n"},
    {"swapped-minus", "1 1 5 - 1 1 3", "1 1\n-2\n"},
    {"swapped-minus", "1 1 5 + 1 1 1 - 1 1 3 + 1 1 1", "1 1\n-2\n"},
    {"product-sign-dropped", "1 1 10 - 1 1 2 * 1 1 3", "1 1\n16\n"},
    // 10 - 2 * 3 - 1 * 1 * 1: the even product added, the odd one still subtracted.
    {"product-sign-every-factor", "1 1 10 - 1 1 2 * 1 1 3 - 1 1 1 * 1 1 1 * 1 1 1", "1 1\n15\n"},
    {"factors-swapped", "2 2 1 2 3 4 * 2 2 0 1 1 0", "2 2\n3 4\n1 2\n"},
    {"first-term-only", "1 1 5 + 1 1 3", "1 1\n5\n"},
    {"last-term-only", "1 1 5 + 1 1 3", "1 1\n3\n"},
    // A 2 x 1 times a 1 x 2.
    {"header-read-swapped", "1 2 1 2 * 2 1 3 4", "2 2\n3 4\n6 8\n"},
    {"header-printed-swapped", "1 2 1 2", "2 1\n1 2\n"},
    {"transposed", "2 3 1 2 3 4 5 6 + 2 3 1 1 1 1 1 1", "3 2\n2 5\n3 6\n4 7\n"},
    // Rules on the cells: wider than 64 bits, and a printing of its own.
    {"no-wrap", "1 2 1 2", "1 2\n4294967297 -8589934590\n"},
    {"int-min", "1 2 -2147483648 5", "1 2\n-( 5\n"},
    {"int-min", "1 1 -2147483647 - 1 1 1", "1 1\n2147483648\n"},
};

TEST(LikelyCause, EachWrongReadingIsNamed) {
    for (const Row& r : kReadings) {
        SCOPED_TRACE(std::string(r.reading) + ": " + r.input);
        const std::optional<Cause> c = likelyCause(r.input, reference(r.input), r.wrong);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->reading, r.reading);
        EXPECT_NE(c->sentence.find("likely"), std::string::npos) << c->sentence;
    }
}

TEST(LikelyCause, SaysWhatTheStudentShouldLookAt) {
    const char* input = "1 1 2147483647 + 1 1 1";
    const std::optional<Cause> c = likelyCause(input, reference(input), "1 1\n2147483648\n");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->sentence, "the result differs by a multiple of 2^32: likely arithmetic without 32-bit wrap-around");
    const std::optional<Cause> f = likelyCause("1 1 2147483647", reference("1 1 2147483647"), "1 1\n2147483648\n");
    ASSERT_TRUE(f.has_value());
    EXPECT_NE(f->sentence.find("off by one near 2^31"), std::string::npos) << f->sentence;
}

// Nothing is claimed where no reading gives the output, where the output is
// right, where the difference is one of layout, or where the expected output
// is not what the input gives.
TEST(LikelyCause, NothingClaimedWithoutAMatch) {
    struct Case {
        const char* name;
        const char* input;
        const char* expected;  // null: the reference's
        const char* actual;
    };
    const Case cases[] = {
        {"no reading", "1 1 5 + 1 1 3", nullptr, "1 1\n7\n"},
        {"the right result", "1 1 5 - 1 1 3 * 1 1 2", nullptr, "1 1\n-1\n"},
        {"a blank at the end of a row", "1 2 5 3", nullptr, "1 2\n5 3 \n"},
        {"no final newline", "1 1 5", nullptr, "1 1\n5"},
        {"one of two cells by a reading, one not", "1 2 2147483647 5 + 1 2 1 1", nullptr, "1 2\n2147483648 7\n"},
        {"another shape", "1 2 5 3", nullptr, "1 1\n5\n"},
        {"an expected output of another input", "1 1 5 + 1 1 3", "1 1\n9\n", "1 1\n5\n"},
        {"bad input", "1 1 5 +", "", "1 1\n5\n"},
        {"no rows", "0 2 + 0 2", "0 2\n", "2 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.expected != nullptr ? std::string(c.expected) : reference(c.input);
        const std::optional<Cause> cause = likelyCause(c.input, expected, c.actual);
        EXPECT_FALSE(cause.has_value()) << cause->reading;
    }
}

// A 64 x 64 matrix of one value.
std::string filled(const char* value) {
    std::string m = "64 64";
    for (int i = 0; i < 64 * 64; ++i) m += std::string(" ") + value;
    return m;
}

// `products` products of matrices of ones, less twos, plus threes. The
// products are 64^k times ones, 0 modulo 2^32 from the sixth on, so the
// result is all 1; the last term alone is all 3.
std::string chain(int products) {
    std::string text = filled("1");
    for (int i = 0; i < products; ++i) text += " * " + filled("1");
    return text + " - " + filled("2") + " + " + filled("3") + "\n";
}

std::string allThrees() {
    std::string out = "64 64\n";
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) out += j == 0 ? "3" : " 3";
        out += '\n';
    }
    return out;
}

// An input whose correct evaluation takes more than the work limit, or
// whose text is longer than the input limit, is not evaluated again; long
// sums and chains within them are, without a call per term.
TEST(LikelyCause, OnlyInputsQuickToEvaluateAgain) {
    constexpr int64_t kProduct = int64_t{64} * 64 * 64;
    const std::string within = chain(static_cast<int>(kCauseWorkLimit / kProduct) - 1);
    const std::string beyond = chain(static_cast<int>(kCauseWorkLimit / kProduct) + 1);
    const std::optional<Cause> c = likelyCause(within, reference(within), allThrees());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->reading, "last-term-only");
    EXPECT_FALSE(likelyCause(beyond, reference(beyond), allThrees()).has_value());

    const std::string padded = "1 1 5 + 1 1 3" + std::string(kCauseInputLimit, ' ');
    EXPECT_TRUE(likelyCause(padded.substr(0, kCauseInputLimit), "1 1\n8\n", "1 1\n5\n").has_value());
    EXPECT_FALSE(likelyCause(padded, "1 1\n8\n", "1 1\n5\n").has_value());

    std::string sum = "1 1 1";
    for (int i = 1; i < 200000; ++i) sum += " + 1 1 1";
    const std::optional<Cause> first = likelyCause(sum, reference(sum), "1 1\n1\n");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->reading, "first-term-only");
}

}  // namespace
}  // namespace genref::checker
