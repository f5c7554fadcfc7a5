// The causes of a difference: for each model of a wrong reading of the
// homework, a small input and the answer of a solution with that fault,
// worked out by hand; a cause said only where its model reproduces both the
// shrunk case and the original instance; the homework's own reading giving
// the reference's answer on every family; answers that no model explains,
// for which nothing is claimed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/families/families.h"
#include "checker/judge/cause.h"
#include "checker/judge/local_arrays.h"
#include "checker/reference/reference.h"
#include "common/messages.h"

namespace genref::checker {
namespace {

// An answer as the tests write it.
struct Answer {
    int status = 0;
    const char* out = "";
    const char* err = "";
    Response response() const { return {status, out, err}; }
};

constexpr Answer ok(const char* out) noexcept { return {kStatusOk, out, ""}; }
constexpr Answer bad() noexcept { return {kStatusBadInput, "", kBadInputMessage}; }

// The reference's answer.
struct Reference {
    int status = 0;
    std::string out;
    std::string err;
    Response response() const { return {status, out, err}; }
};

Reference reference(const std::string& input) {
    const Expected e = solveInProcess(input);
    return {e.status, e.out, e.err};
}

// The check of a case that is its own original instance.
CauseCheck checked(const std::string& input, const Answer& program) {
    const Reference r = reference(input);
    const Evidence e{input, r.response(), program.response()};
    CauseCheck c = checkCase(e);
    checkOriginal(c, e);
    return c;
}

struct Row {
    const char* model;  // the cause expected
    const char* input;
    Answer program;  // that model's answer, by hand
};

// Each input is chosen so that the models tried before the expected one
// give other answers.
constexpr Row kModels[] = {
    // Arithmetic.
    {"no-wrap", "1 1 2147483647 + 1 1 1", ok("1 1\n2147483648\n")},
    {"no-wrap", "1 1 65536 * 1 1 65536", ok("1 1\n4294967296\n")},
    {"int-min", "1 2 -2147483648 5", ok("1 2\n-( 5\n")},
    {"int-min", "1 1 -2147483647 - 1 1 1", ok("1 1\n2147483648\n")},
    // No arithmetic at all: what prints -1 so is "%u".
    {"unsigned-print", "1 1\n-1\n", ok("1 1\n4294967295\n")},
    {"unsigned-64", "1 1 -1", ok("1 1\n18446744073709551615\n")},
    {"overflow-is-bad-input", "1 1 2147483647 + 1 1 1", bad()},
    // Each sum stops at 2147483647; clamping only the exact 2147483647 + ... gives no 0.
    {"saturating", "1 1 2147483647 + 1 1 2147483647 - 1 1 2147483647", ok("1 1\n0\n")},
    // Not -2147483648 written another way: 2147483647 is another value's text.
    {"saturating", "1 1 2147483647 + 1 1 1", ok("1 1\n2147483647\n")},
    // -2^32 stops at -2147483648, 2^32 at 2147483647.
    {"saturating", "1 2 -65536 65536 * 2 1 65536 65536", ok("1 1\n-1\n")},
    // Exactly 4294967293, clamped; saturating would give 2147483646.
    {"clamped", "1 1 2147483647 + 1 1 2147483647 - 1 1 1", ok("1 1\n2147483647\n")},
    // (2^31 - 1)^2 = 2^62 - 2^32 + 1, to 53 bits 2^62 - 2^32.
    {"double", "1 1 2147483647 * 1 1 2147483647", ok("1 1\n4611686014132420608\n")},
    {"double-to-int", "1 1 2147483647 + 1 1 2", ok("1 1\n-2147483648\n")},
    // The same 2^62 - 2^32 through long long: its low 32 bits are 0, the homework's 1.
    {"double-through-64", "1 1 2147483647 * 1 1 2147483647", ok("1 1\n0\n")},
    {"float", "1 1 2147483647", ok("1 1\n2147483648\n")},
    {"float", "1 2 16777217 3 + 1 2 0 1", ok("1 2\n16777216 4\n")},
    {"float-to-int", "1 1 2147483647", ok("1 1\n-2147483648\n")},
    // 2^31 + 2^31 in float is 2^32, whose low 32 bits are 0.
    {"float-through-64", "1 1 2147483647 + 1 1 2147483647", ok("1 1\n0\n")},

    // The order and grouping of the operations.
    {"no-precedence", "1 1 2 + 1 1 3 * 1 1 4", ok("1 1\n20\n")},
    {"product-sign-dropped", "1 1 10 - 1 1 2 * 1 1 3", ok("1 1\n16\n")},
    // 10 - 2 * 3 - 1 * 1 * 1: the even product added, the odd one still subtracted.
    {"product-sign-every-factor", "1 1 10 - 1 1 2 * 1 1 3 - 1 1 1 * 1 1 1 * 1 1 1", ok("1 1\n15\n")},
    {"grouped-from-right", "1 1 5 - 1 1 3 + 1 1 1", ok("1 1\n1\n")},
    {"grouped-from-right", "1 1 5 - 1 1 3 - 1 1 1", ok("1 1\n3\n")},
    {"swapped-minus", "1 1 5 - 1 1 3", ok("1 1\n-2\n")},
    {"swapped-minus", "1 1 5 + 1 1 1 - 1 1 3 + 1 1 1", ok("1 1\n-2\n")},
    {"minus-as-plus", "1 1 5 - 1 1 3", ok("1 1\n8\n")},
    {"factors-swapped", "2 2 1 2 3 4 * 2 2 0 1 1 0", ok("2 2\n3 4\n1 2\n")},
    {"product-cell-by-cell", "2 2 1 2 3 4 * 2 2 1 2 3 4", ok("2 2\n1 4\n9 16\n")},
    // A times A transposed: each cell a row of A times a row of A.
    {"second-factor-transposed", "2 2 1 2 3 4 * 2 2 1 2 3 4", ok("2 2\n5 11\n11 25\n")},
    // A times the identity: each cell A's plus the cells before it.
    {"product-sum-kept", "2 2 1 2 3 4 * 2 2 1 0 0 1", ok("2 2\n1 3\n6 10\n")},
    {"product-sum-kept-per-row", "2 2 1 2 3 4 * 2 2 1 0 0 1", ok("2 2\n1 3\n3 7\n")},
    {"first-term-only", "1 1 5 + 1 1 3", ok("1 1\n5\n")},
    {"last-term-only", "1 1 5 + 1 1 3", ok("1 1\n3\n")},

    // Reading the matrices, and the check of their sizes.
    // A 2 x 1 times a 1 x 2.
    {"header-read-swapped", "1 2 1 2 * 2 1 3 4", ok("2 2\n3 4\n6 8\n")},
    {"values-read-by-columns", "2 3 1 2 3 4 5 6", ok("2 3\n1 3 5\n2 4 6\n")},
    {"sum-checks-rows-only", "1 1 5 + 1 2 3 4", ok("1 1\n8\n")},
    {"sum-checks-columns-only", "1 1 5 + 2 1 3 4", ok("1 1\n8\n")},
    {"sum-unchecked", "1 1 5 + 2 2 3 4 6 7", ok("1 1\n8\n")},
    // 2 x 1 times 1 x 1 fits; 2 rows against 1 column does not.
    {"product-check-swapped", "2 1 1 2 * 1 1 3", bad()},

    // Reading the numbers and what stands between them.
    {"out-of-range-wraps", "1 2 2147483648 010", ok("1 2\n-2147483648 10\n")},
    {"percent-i", "1 1 010", ok("1 1\n8\n")},
    // "0x" with no digit after it is 0.
    {"percent-i", "1 1 0x", ok("1 1\n0\n")},
    // "08" is 0, then 8: the 1 is one number too many.
    {"percent-i", "1 2 08 1", bad()},
    {"no-leading-plus", "1 1 +0", bad()},
    {"any-space-before-operator", "1 1 5\t+ 1 1 3", ok("1 1\n8\n")},
    {"any-space-before-operator", "1 1 0\r\n", ok("1 1\n0\n")},
    {"surplus-numbers-dropped", "1 1 5 6 + 1 1 3", ok("1 1\n8\n")},
    {"final-operator-ignored", "1 1 5 +", ok("1 1\n5\n")},
    {"final-operator-ignored", "1 1 5 * \n", ok("1 1\n5\n")},

    // The layout of the result.
    {"header-printed-swapped", "1 2 1 2", ok("2 1\n1 2\n")},
    {"transposed", "2 3 1 2 3 4 5 6 + 2 3 1 1 1 1 1 1", ok("3 2\n2 5\n3 6\n4 7\n")},
    {"trailing-blank", "1 2 5 3", ok("1 2\n5 3 \n")},
    {"no-final-newline", "2 1 5 3", ok("2 1\n5\n3")},

    // Reporting bad input.
    {"message-on-output", "", {kStatusBadInput, kBadInputMessage, ""}},
    {"message-without-newline", "1 1", {kStatusBadInput, "", "Error: Chybny vstup!"}},
    {"bad-input-status", "", {1, "", kBadInputMessage}},
    {"header-before-reading-all", "1 1 0 +", {kStatusBadInput, "1 1\n", kBadInputMessage}},
    // The first term is a 2 x 3 product; the sum's sizes are found wrong after it.
    {"header-before-reading-all", "2 1 1 2 * 1 3 1 2 3 + 1 1 1", {kStatusBadInput, "2 3\n", kBadInputMessage}},
};

TEST(Causes, EachModelReproducesItsWrongReading) {
    for (const Row& r : kModels) {
        SCOPED_TRACE(std::string(r.model) + ": " + r.input);
        const CauseCheck c = checked(r.input, r.program);
        EXPECT_EQ(c.notTried, "");
        ASSERT_TRUE(c.cause.has_value());
        EXPECT_EQ(c.cause->name, r.model);
        EXPECT_NE(c.cause->seen, "");
        EXPECT_NE(c.cause->cause, "");
    }
}

// Every model has a row above, and a name of its own.
TEST(Causes, EveryModelHasARow) {
    for (std::size_t m = 0; m < modelCount(); ++m) {
        const std::string name = modelInfo(m).name;
        bool found = false;
        for (const Row& r : kModels) found = found || name == r.model;
        EXPECT_TRUE(found) << name;
        for (std::size_t other = 0; other < m; ++other) EXPECT_NE(name, modelInfo(other).name);
    }
}

TEST(Causes, SaysWhatTheStudentShouldLookAt) {
    struct Case {
        const char* input;
        Answer program;
        const char* sentence;
    };
    const Case cases[] = {
        {"1 1 2147483647 + 1 1 1", ok("1 1\n2147483648\n"),
         "the result matches sums and products in long long, which differ from the homework's by a multiple of "
         "2^32: likely arithmetic without 32-bit wrap-around"},
        {"1 1 -1", ok("1 1\n4294967295\n"),
         "the result matches the homework's values printed as unsigned (-1 as 4294967295): likely printing with "
         "\"%u\", or values in an unsigned type"},
        {"1 1 2147483647", ok("1 1\n2147483648\n"),
         "the result matches values, sums and products in float, which keeps 24 bits (2147483647 becomes "
         "2147483648, off by one near 2^31): likely floating-point arithmetic"},
        // What the model took from the program's answer, in the sentence.
        {"1 1 -2147483648", ok("1 1\n-(\n"),
         "only the values -2147483648 differ, each written as -(: likely its printing or negation (2147483648 "
         "does not fit in 32 bits)"},
        {"",
         {255, "", kBadInputMessage},
         "bad input ends with exit status 255 instead of 100: likely another value returned or passed to exit() "
         "where the input is found bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const CauseCheck check = checked(c.input, c.program);
        ASSERT_TRUE(check.cause.has_value());
        EXPECT_EQ(sentence(*check.cause), c.sentence);
    }
}

const ModelTrial& trial(const CauseCheck& c, const char* name) {
    for (const ModelTrial& t : c.models) {
        if (t.name == name) return t;
    }
    ADD_FAILURE() << "no trial of " << name;
    static const ModelTrial none;
    return none;
}

// A cause is said only when its model reproduces the original instance as
// well as the shrunk case, taking the same from the program's answer; every
// model is tried on the case, those that reproduced it on the original.
TEST(Causes, SaidOnlyWhereTheOriginalAgrees) {
    struct Case {
        const char* name;
        std::string caseInput;
        Answer caseAnswer;
        std::string original;
        Answer originalAnswer;
        const char* cause;  // null: none
    };
    const Case cases[] = {
        // 0 - 1 gives 1 with the operands of '-' swapped and with '-' as '+';
        // 5 - 3 tells them apart.
        {"two models of the case, one of the original", "1 1 0 - 1 1 1", ok("1 1\n1\n"), "1 1 5 - 1 1 3",
         ok("1 1\n8\n"), "minus-as-plus"},
        {"the original reproduced by no model", "1 1 -1", ok("1 1\n4294967295\n"), "1 2 -1 7",
         ok("1 2\n4294967295 -7\n"), nullptr},
        {"-2147483648 written another way on the original", "1 1 -2147483648", ok("1 1\n-(\n"), "1 2 -2147483648 0",
         ok("1 2\n--2147483648 0\n"), nullptr},
        {"an original beyond the models' reach", "1 1 -1", ok("1 1\n4294967295\n"),
         "1 1 -1" + std::string(kModelInputLimit, ' '), ok("1 1\n4294967295\n"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CauseCheck check = checkCase({c.caseInput, reference(c.caseInput).response(), c.caseAnswer.response()});
        ASSERT_EQ(check.models.size(), modelCount());
        for (std::size_t m = 0; m < modelCount(); ++m) {
            EXPECT_EQ(check.models[m].name, modelInfo(m).name);
            EXPECT_NE(check.models[m].onCase, Fit::NotEvaluated) << check.models[m].name;
        }
        EXPECT_TRUE(check.reproducedOnCase());
        checkOriginal(check, {c.original, reference(c.original).response(), c.originalAnswer.response()});
        if (c.cause == nullptr) {
            EXPECT_FALSE(check.cause.has_value()) << check.cause->name;
        } else {
            ASSERT_TRUE(check.cause.has_value());
            EXPECT_EQ(check.cause->name, c.cause);
        }
        for (const ModelTrial& t : check.models) {
            if (t.onCase != Fit::Reproduces) {
                EXPECT_EQ(t.onOriginal, Fit::NotEvaluated) << t.name;
            }
        }
    }
    CauseCheck two = checkCase({"1 1 0 - 1 1 1", reference("1 1 0 - 1 1 1").response(), ok("1 1\n1\n").response()});
    checkOriginal(two, {"1 1 5 - 1 1 3", reference("1 1 5 - 1 1 3").response(), ok("1 1\n8\n").response()});
    EXPECT_EQ(trial(two, "swapped-minus").onCase, Fit::Reproduces);
    EXPECT_EQ(trial(two, "swapped-minus").onOriginal, Fit::Differs);
    EXPECT_EQ(trial(two, "minus-as-plus").onOriginal, Fit::Reproduces);
    EXPECT_EQ(trial(two, "no-wrap").onCase, Fit::Differs);
    // A sum of a 1 x 1 and a 1 x 2 that reads past the smaller term: not known.
    const CauseCheck past = checked("1 2 5 3 + 1 1 3", ok("1 2\n8 3\n"));
    EXPECT_EQ(trial(past, "sum-checks-rows-only").onCase, Fit::NotEvaluated);
}

// Nothing is claimed where no model gives the answer, where the answer is
// right, or where the reference's answer is not what the homework's reading
// gives.
TEST(Causes, NothingClaimedWithoutAMatch) {
    struct Case {
        const char* name;
        const char* input;
        Answer program;
    };
    const Case cases[] = {
        {"no model", "1 1 5 + 1 1 3", ok("1 1\n7\n")},
        {"the right result", "1 1 5 - 1 1 3 * 1 1 2", ok("1 1\n-1\n")},
        {"a blank before a row", "1 2 5 3", ok("1 2\n 5 3\n")},
        {"a blank line at the end", "1 1 5", ok("1 1\n5\n\n")},
        {"one of two cells by a model, one not", "1 2 2147483647 5 + 1 2 1 1", ok("1 2\n2147483648 7\n")},
        // Differs by multiples of 2^32, as no arithmetic of 64 bits gives.
        {"wider than 64 bits", "1 2 1 2", ok("1 2\n4294967297 -8589934590\n")},
        {"another shape", "1 2 5 3", ok("1 1\n5\n")},
        {"-2147483648 as another value", "1 1 -2147483648", ok("1 1\n0\n")},
        {"a trailing blank and the header swapped", "1 2 5 3", ok("2 1\n5 3 \n")},
        {"another message", "", {kStatusBadInput, "", "Error: Chybny vstup\n"}},
        {"no rows", "0 2 + 0 2", ok("2 0\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CauseCheck check = checked(c.input, c.program);
        EXPECT_FALSE(check.cause.has_value()) << check.cause->name;
    }
    // The answer of another reference program.
    const Evidence other{"1 1 5 + 1 1 3", ok("1 1\n9\n").response(), ok("1 1\n5\n").response()};
    const CauseCheck c = checkCase(other);
    EXPECT_NE(c.notTried, "");
    EXPECT_TRUE(c.models.empty());
}

// The models' reading under the homework's rules gives the reference's
// answer on every instance of every family that they reach, and they reach
// every instance within the homework's rules small enough to be quick.
TEST(Causes, HomeworkReadingIsTheReferences) {
    constexpr std::size_t kLargest = std::size_t{64} << 10;
    int64_t compared = 0;
    for (const Family& f : allFamilies()) {
        const int64_t count = f.count(3);
        for (int64_t i = 0; i < count; ++i) {
            const Instance inst = f.make(11, i);
            if (inst.text.size() > kLargest) continue;
            SCOPED_TRACE(std::string(f.name) + " #" + std::to_string(i) + ": " + inst.label);
            ModelRuns runs(inst.text);
            const std::optional<ModelAnswer> h = runs.homework();
            const Reference r = reference(inst.text);
            if (!h) {
                EXPECT_EQ(f.tier, Tier::Strict);
                continue;
            }
            ++compared;
            EXPECT_TRUE(*h == r.response()) << "models: " << h->status << " " << h->out << h->err
                                            << "reference: " << r.status << " " << r.out << r.err;
        }
    }
    EXPECT_GT(compared, 100);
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
TEST(Causes, OnlyInputsQuickToEvaluateAgain) {
    constexpr int64_t kProduct = int64_t{64} * 64 * 64;
    const std::string within = chain(static_cast<int>(kModelWorkLimit / kProduct) - 1);
    const std::string beyond = chain(static_cast<int>(kModelWorkLimit / kProduct) + 1);
    const std::string threes = allThrees();
    const CauseCheck c = checked(within, ok(threes.c_str()));
    ASSERT_TRUE(c.cause.has_value());
    EXPECT_EQ(c.cause->name, "last-term-only");
    EXPECT_FALSE(checked(beyond, ok(threes.c_str())).cause.has_value());

    const std::string padded = "1 1 5 + 1 1 3" + std::string(kModelInputLimit, ' ');
    EXPECT_TRUE(checked(padded.substr(0, kModelInputLimit), ok("1 1\n5\n")).cause.has_value());
    EXPECT_FALSE(checked(padded, ok("1 1\n5\n")).cause.has_value());

    std::string sum = "1 1 1";
    for (int i = 1; i < 200000; ++i) sum += " + 1 1 1";
    const CauseCheck first = checked(sum, ok("1 1\n1\n"));
    ASSERT_TRUE(first.cause.has_value());
    EXPECT_EQ(first.cause->name, "first-term-only");
}

// A matrix of zeros.
std::string zeros(int rows, int cols) {
    std::string m = std::to_string(rows) + " " + std::to_string(cols);
    for (int i = 0; i < rows * cols; ++i) m += " 0";
    return m + "\n";
}

// A crash that begins where a matrix kept on the stack no longer fits: the
// side that crashes holds a matrix of about the stack's size, the side that
// passes none too large for it. Stacks of 64 KiB keep the inputs small.
TEST(LocalArrays, NamedWhereTheLargestMatrixTakesTheStack) {
    constexpr uint64_t kStack = 64 << 10;
    struct Case {
        const char* name;
        std::string passing;
        std::string failing;
        uint64_t stack;
        const char* seen;  // null: nothing said
    };
    const Case cases[] = {
        // 8192 cells, 64 KiB of 64-bit values (the example of a real
        // solution: 1023 x 1 * 1 x 1024 with the 8 MiB stack).
        {"a product's result, passing with one factor", zeros(127, 1), zeros(127, 1) + "*\n" + zeros(1, 65), kStack,
         "the crash begins where a product's result of 127 x 65 takes 64 KiB as 64-bit values, about the whole "
         "stack (64 KiB)"},
        {"a matrix read, one row fewer passing", zeros(127, 128), zeros(128, 128), kStack,
         "the crash begins where a matrix of 128 x 128 takes 64 KiB as 32-bit values, about the whole stack (64 KiB)"},
        {"a partial product of a chain", zeros(60, 1), zeros(60, 1) + "*" + zeros(1, 272) + "*" + zeros(272, 1), kStack,
         "a product's result of 60 x 272 takes 64 KiB as 32-bit values"},
        {"the largest far below the stack", zeros(10, 10), zeros(11, 10), kStack, nullptr},
        {"the largest far above the stack", zeros(10, 10), zeros(300, 300), kStack, nullptr},
        {"the passing side too large for the stack", zeros(128, 128), zeros(129, 128), kStack, nullptr},
        {"no limit of the stack", zeros(127, 128), zeros(128, 128), 0, nullptr},
        {"a product whose sizes do not fit", zeros(127, 1), zeros(127, 1) + "*" + zeros(2, 65), kStack, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Hint> h = localArrayCause(c.passing, c.failing, c.stack);
        if (c.seen == nullptr) {
            EXPECT_FALSE(h.has_value()) << h->seen;
            continue;
        }
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->name, "local-array");
        EXPECT_NE(h->seen.find(c.seen), std::string::npos) << h->seen;
        EXPECT_NE(h->cause.find("kept in a local array, on the stack"), std::string::npos) << h->cause;
    }
}

}  // namespace
}  // namespace genref::checker
