// The solver seen from outside: standard input in; standard output, standard
// error and exit status compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testutil::programPath;
using testutil::runProgram;

// Goes with exit status 100 and an empty standard output; bad() puts the three together.
const std::string kBad = "Error: Chybny vstup!\n";
// Both reports are compared byte for byte, so the function name, the number and the trailing name
// are part of what is expected. Which of the two appears tells whether loading a matrix or making
// the result of a product failed.
const std::string kMatLoadFail = "ERROR: malloc fail: matLoad() line 168 in qelmora5-hw05-genref\n";
const std::string kMatInitFail = "ERROR: malloc fail: matInit() line 149 in qelmora5-hw05-genref\n";

// One run and its exact outcome. The texts are std::string so that an input can hold a NUL; name
// is only a pointer, so what it points to must outlive the row, as a string literal does. The
// helpers below fill the fields by position, so the order of the fields matters.
struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

// A good run must leave standard error empty, so a stray message fails the row even when the
// result is right.
Case ok(const char* name, std::string input, std::string out) {
    return {name, std::move(input), std::move(out), "", 0};
}
// Expects nothing on standard output however late the fault stands in the input, so a row fails if
// part of a result is printed first.
Case bad(const char* name, std::string input) { return {name, std::move(input), "", kBad, 100}; }
Case fatal(const char* name, std::string input, const std::string& report) {
    return {name, std::move(input), "", report, 255};
}

// Calls runProgram anew for each row. The checks are EXPECT, not ASSERT, so a wrong row still
// reports output, error text and status together, and the rows after it still run.
void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Cut to 200 characters because LongExpressions passes an input of about 16 million, which
        // would bury the failure message.
        SCOPED_TRACE(std::string(c.name) + ": input \"" + c.input.substr(0, 200) + "\"");
        const testutil::RunResult r = runProgram(programPath(), {"qelmora5-hw05-genref"}, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// Products bind tighter than sums, and a minus applies to the whole chain after it but not to
// later terms: 10 - 2 * 3 is 4, while 10 - 3 + 2 is 9. In the mixed row the first product is 2 1 /
// 4 3, taking away the ones leaves 1 0 / 3 2, and adding 5 6 / 7 8 gives 6 6 / 10 10.
TEST(Solver, EvaluatesExpressions) {
    runTable({
        ok("product over lines", "2 3\n1 2 3\n4 5 6\n*\n3 1\n1\n0\n-1\n", "2 1\n-2\n-2\n"),
        ok("product binds tighter, right", "1 1\n2\n+\n1 1\n3\n*\n1 1\n4\n", "1 1\n14\n"),
        ok("product binds tighter, left", "1 1 2 * 1 1 3 + 1 1 4", "1 1\n10\n"),
        ok("lone matrix on one line", "2 2 1 2 3 4", "2 2\n1 2\n3 4\n"),
        ok("lone matrix rewritten", "2\n3 1\n-2\n3\n40 5 -6", "2 3\n1 -2 3\n40 5 -6\n"),
        ok("minus each term", "1 1 10 - 1 1 3 - 1 1 2", "1 1\n5\n"),
        ok("minus a chain", "1 1 10 - 1 1 2 * 1 1 3", "1 1\n4\n"),
        ok("minus then plus", "1 1 10 - 1 1 3 + 1 1 2", "1 1\n9\n"),
        ok("chain of three", "1 2 1 2 * 2 2 1 0 0 1 * 2 1 3 4", "1 1\n11\n"),
        ok("mixed sum of products", "2 2 1 2 3 4 * 2 2 0 1 1 0 - 2 2 1 1 1 1 + 2 2 1 0 0 1 * 2 2 5 6 7 8",
           "2 2\n6 6\n10 10\n"),
        ok("one-column and one-row results", "3 1 1 2 3 * 1 3 1 2 3", "3 3\n1 2 3\n2 4 6\n3 6 9\n"),
        ok("row times column", "1 3 1 2 3 * 3 1 4 5 6", "1 1\n32\n"),
        ok("minimum value is written", "1 1 -2147483648", "1 1\n-2147483648\n"),
    });
}

// The output has one line per row even when there are no columns, so "2 0" is followed by two
// empty lines and "0 3" by none. With both counts negative the number of values is still their
// product: -2 by -3 needs six values, which are read, but only the header is printed. Counts of
// opposite sign are fatal. In "-1 0 * 0 3" each factor has zero elements and loads; it is the -1
// by 3 result that fails, hence the matInit report instead of the matLoad one.
TEST(Solver, ZeroAndNegativeCounts) {
    runTable({
        ok("empty inner dimension gives zeros", "2 0 * 0 3", "2 3\n0 0 0\n0 0 0\n"),
        ok("no columns", "2 3 1 2 3 4 5 6 * 3 0", "2 0\n\n\n"),
        ok("no rows", "0 2 * 2 3 1 2 3 4 5 6", "0 3\n"),
        ok("sum without columns", "2 0 + 2 0", "2 0\n\n\n"),
        ok("header only, no rows", "0 3", "0 3\n"),
        ok("header only, no columns", "3 0", "3 0\n\n\n\n"),
        ok("zero and negative", "0 -5", "0 -5\n"),
        ok("negative and zero", "-5 0 - -5 0", "-5 0\n"),
        ok("both negative read whole", "-2 -3 1 2 3 4 5 6", "-2 -3\n"),
        ok("both negative, plus", "-1 -1 7 + -1 -1 8", "-1 -1\n"),
        ok("both negative, times", "-1 -1 7 * -1 -1 8", "-1 -1\n"),
        bad("both negative, values missing", "-2 -3 1 2 3 4 5"),
        ok("both negative, small terms", "-1 -1 7 + -1 -1 8 - -1 -1 9 * -1 -1 2 + -1 -1 1", "-1 -1\n"),
        bad("both negative, small terms, values missing", "-2 -3 1 2 3 4 5 6 + -2 -3 1 2 3 4 5 6 + -2 -3 1 2 3"),
        fatal("negative rows, positive columns", "-1 4", kMatLoadFail),
        fatal("positive rows, negative columns", "4 -1 1 2 3 4", kMatLoadFail),
        fatal("product of mixed signs", "-1 0 * 0 3", kMatInitFail),
        fatal("product of mixed signs, other side", "2 0 * 0 -3", kMatInitFail),
    });
}

// Arithmetic is modulo 2^32, read back as signed. The accumulated row sums 2147483647 * 2 twice,
// which is 2^33 - 4 and leaves -4. In the negated row -65536 * 32768 is exactly -2^31, and taking
// it from 0 gives 2^31, which wraps back to -2147483648.
TEST(Solver, WrapsAround) {
    runTable({
        ok("sum past the maximum", "1 1\n2147483647\n+\n1 1\n1\n", "1 1\n-2147483648\n"),
        ok("negating the minimum", "1 1 0 - 1 1 -2147483648", "1 1\n-2147483648\n"),
        ok("product past the range", "1 1 65536 * 1 1 65536", "1 1\n0\n"),
        ok("accumulated products", "1 2 2147483647 2147483647 * 2 1 2 2", "1 1\n-4\n"),
        ok("negated product", "1 1 0 - 1 1 -65536 * 1 1 32768", "1 1\n-2147483648\n"),
    });
}

// A sign belongs to a number while the matrix still lacks values and is an operator once it is
// full: "1 1 5 -1 1 3" reads as 5 minus a 1 by 1 matrix holding 3, giving 2. A sign must touch its
// digits. Numbers outside the 32-bit range are refused, not wrapped; 4294967297 is 2^32 + 1 and
// would otherwise pass for a count of 1.
TEST(Solver, ReadsNumbersLikeScanf) {
    runTable({
        ok("signs inside a matrix start numbers", "2 2 1-2+3-4", "2 2\n1 -2\n3 -4\n"),
        ok("header joined by a sign", "1+1 7", "1 1\n7\n"),
        ok("plus signs", "+1 +1 +5", "1 1\n5\n"),
        ok("leading zeros", "01 0001 -0007", "1 1\n-7\n"),
        ok("any white space inside a matrix", "2\t2\r\n1\v2\f3 \r 4", "2 2\n1 2\n3 4\n"),
        ok("any white space after an operator", "1 1 5 +\t\v\f\r\n 1 1 3", "1 1\n8\n"),
        ok("operator right after the last digit", "1 1 5+1 1 3", "1 1\n8\n"),
        ok("a minus after a matrix is the operator", "1 1 5 -1 1 3", "1 1\n2\n"),
        ok("blanks and newlines after the end", "1 1 5 \n \n\n   ", "1 1\n5\n"),
        ok("largest values", "1 2 2147483647 -2147483648", "1 2\n2147483647 -2147483648\n"),
        bad("above the maximum", "1 1 2147483648"),
        bad("below the minimum", "1 1 -2147483649"),
        bad("far beyond the range", "1 1 99999999999999999999"),
        bad("header beyond the range", "4294967297 1 5"),
        bad("sign without digits", "1 1 - 5"),
        bad("two signs", "1 1 +-5"),
    });
}

// White space is judged by where it stands. Between the numbers of a matrix and after an operator
// any kind will do, but after the last value only blanks and newlines may come before the operator
// or the end. So in the carriage return row it is the one after the 5 that makes the input bad,
// not the one after the header. The two NUL rows give the length explicitly, since a string built
// from the literal alone would stop at the NUL.
TEST(Solver, RejectsBadInput) {
    runTable({
        bad("empty", ""),
        bad("white space only", "  \n\n \t "),
        bad("lone number", "7"),
        bad("letter first", "x"),
        bad("ends with an operator", "1 1 5 +"),
        bad("ends with an operator and blanks", "1 1 5 *\n  \n"),
        bad("operator followed by text", "1 1 5 + x"),
        bad("values missing", "2 2 1 2 3"),
        bad("text among values", "2 2 1 2 x 4"),
        bad("surplus value", "1 1 5 6"),
        bad("second matrix without operator", "1 1 5\n1 1 6"),
        bad("text after the end", "1 1 5 \n x"),
        bad("tab before the end", "1 1 5\t"),
        bad("tab before an operator", "1 1 5\t+ 1 1 5"),
        bad("carriage return line ends", "1 1\r\n5\r\n+\r\n1 1\r\n3\r\n"),
        bad("unknown operator", "1 1 5 / 1 1 5"),
        bad("two operators", "1 1 5 + + 1 1 5"),
        bad("NUL after a matrix", std::string("1 1 5\0", 6)),
        bad("NUL inside a matrix", std::string("1 1 \0 5", 7)),
        bad("sizes differ in a sum", "1 1 5 + 1 2 5 6"),
        bad("sizes differ in a difference", "2 1 5 6 - 1 2 5 6"),
        bad("sizes do not fit a product", "2 2 1 2 3 4 * 3 1 1 2 3"),
        bad("transposed sizes do not fit", "1 2 1 2 * 1 2 1 2"),
    });
}

// A size mismatch between terms shows only once the whole input is read; a
// product mismatch shows at once and nothing after it is read.
TEST(Solver, FirstFaultInReadingOrderDecides) {
    // Exit status tells which fault won. In the first row 2 by 2 does not fit the 1 by 1 sum, yet
    // reading goes on to the header "-1 3" and the run ends with 255. With "*" in place of the
    // first "+", the run ends with 100 before that header counts. Rows with three or more small
    // terms repeat this for terms after the second, where a fault must be ranked in the same way.
    runTable({
        fatal("sum mismatch, then a mixed header", "1 1 1 + 2 2 1 2 3 4 + -1 3", kMatLoadFail),
        bad("product mismatch, then a mixed header", "1 1 1 * 2 2 1 2 3 4 + -1 3"),
        fatal("sum mismatch, then a mixed product", "1 1 1 + 2 2 1 2 3 4 + -1 0 * 0 3", kMatInitFail),
        bad("sum mismatch, then a product mismatch", "1 1 1 + 2 2 1 2 3 4 * 3 3"),
        bad("sum mismatch, then text", "1 1 1 + 2 2 1 2 3 4 - x -1 3"),
        fatal("sum mismatch, then a good chain, then a mixed header",
              "1 1 1 - 2 2 1 2 3 4 * 2 2 1 0 0 1 + 1 1 9 + 5 -5", kMatLoadFail),
        bad("mixed header after text", "1 1 1 x -1 3"),
        fatal("mixed header before text", "1 1 1 + -1 3 x", kMatLoadFail),
        bad("mismatch found only at the end", "1 1 1 + 1 2 1 2 + 1 1 1 + 1 1 1"),
        fatal("small terms, then a mixed header", "1 1 1 + 1 1 2 + 1 1 3 - -1 3", kMatLoadFail),
        bad("small terms, then text among values", "1 2 1 2 + 1 2 3 4 + 1 2 5 x"),
        bad("small terms, then the end among values", "1 2 1 2 + 1 2 3 4 + 1 2 5"),
        bad("small terms, then a product mismatch", "1 2 1 2 + 1 2 3 4 + 1 2 5 6 * 1 1 7"),
        // The small term's array becomes the first factor; the product misfits the sum.
        fatal("small terms, a product of another shape, then a mixed header", "1 1 1 + 1 1 2 - 1 1 3 * 1 2 4 5 + -2 1",
              kMatLoadFail),
        // As many values as the sum's shape holds, under another header.
        bad("small terms, then fewer columns", "1 2 1 2 + 1 2 3 4 + 1 2 5 6 + 1 1 7 8"),
        bad("small terms, then fewer rows", "2 1 1 2 + 2 1 3 4 - 2 1 5 6 - 1 1 7 8"),
    });
}

// Headers that claim far more than the input holds cost no memory: the input
// ends first and is bad.
TEST(Solver, ClaimedSizesCostNothingUntilRead) {
    // The first count is 4 * 10^18 and the one from two times -2147483648 is 2^62. Both fit a
    // signed 64-bit integer, though neither fits 32 bits.
    runTable({
        bad("two billion squared, then the end", "2000000000 2000000000"),
        bad("two billion squared, a few values", "2000000000 2000000000 1 2 3"),
        bad("both negative and huge", "-2147483648 -2147483648 1"),
        // 65536 * 65536 wraps to 0 in 32 bits; the true count asks for values.
        bad("element count beyond 32 bits", "65536 65536 1 2"),
    });
}

}  // namespace

namespace {

// Long expressions need no stack in proportion to their length.
TEST(Solver, LongExpressions) {
    std::string terms;
    // Term 0 is 3, the 1000000 odd ones add 3 each and the remaining 999999 even ones take away 1
    // each: 3 + 3000000 - 999999 = 2000004.
    for (int i = 0; i < 2000000; ++i) terms += i == 0 ? "1 1\n3\n" : (i % 2 ? "+\n1 1\n3\n" : "-\n1 1\n1\n");
    runTable({ok("two million terms", terms, "1 1\n2000004\n")});

    // The loop adds 100001 factors to the first, so 100002 factors of -1 are multiplied; the count
    // is even and the result is 1. Losing or repeating one factor would flip the sign.
    std::string chain = "1 1 -1";
    for (int i = 0; i < 100001; ++i) chain += " * 1 1 -1";
    runTable({ok("chain of 100001 products", chain, "1 1\n1\n")});

    // Multiplying the row (1, x) by 1 1 / 0 1 gives (1, x + 1). Starting at x = 1, the 100000
    // products leave 100001, so the second value counts the products carried out.
    std::string wide = "1 2 1 1";
    for (int i = 0; i < 100000; ++i) wide += " * 2 2 1 1 0 1";
    runTable({ok("chain of 100000 square products", wide, "1 2\n1 100001\n")});
}

}  // namespace

namespace {

// Terms of several sizes (large enough to be added while they are read, in
// several runs; small enough to skip matLoad), some of them first factors of
// a product after all; every sign of operator. The expected result comes from
// plain loops.
void checkAgainstPlainArithmetic(int rows, int cols) {
    SCOPED_TRACE("terms of " + std::to_string(rows) + " x " + std::to_string(cols));
    using Values = std::vector<uint32_t>;
    // Fixed, so each call draws the same sequence and a failure can be repeated.
    uint32_t seed = 5;
    const auto draw = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator modulo a power of two repeat after short cycles, so the
        // lowest eight are dropped.
        const uint32_t v = seed >> 8;
        // The usual branch gives -1000 to 1000 in wrapped unsigned form: v = 8 gives 4294966304,
        // which text() prints as -992. The other branch gives -2147483648 to -2147483646, so that
        // sums and products overflow.
        return v % 7 == 0 ? 0x80000000u + v % 3 : v % 2001 - 1000;  // now and then near the 32-bit edge
    };
    // Builds both the input and the expected output, so it must match the program's format
    // exactly: a blank between values and a newline, without a blank before it, after each row.
    // The newline at the end also lets an operator follow directly.
    const auto text = [](const Values& v, int r, int c) {
        std::string t = std::to_string(r) + " " + std::to_string(c) + "\n";
        for (std::size_t i = 0; i < v.size(); ++i) {
            t += std::to_string(static_cast<int32_t>(v[i]));
            t += (i + 1) % static_cast<std::size_t>(c) == 0 ? '\n' : ' ';
        }
        return t;
    };
    const auto matrix = [&](int r, int c) {
        Values v(static_cast<std::size_t>(r) * static_cast<std::size_t>(c));
        for (uint32_t& x : v) x = draw();
        return v;
    };
    // Multiplies n by k with k by m, both stored row by row. The elements are unsigned, so
    // overflow wraps as defined by the language, where signed overflow would be undefined.
    const auto times = [](const Values& a, const Values& b, int n, int k, int m) {
        Values c(static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0);
        const auto at = [](int row, int width, int col) { return static_cast<std::size_t>(row * width + col); };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < m; ++j)
                for (int x = 0; x < k; ++x) c[at(i, m, j)] += a[at(i, k, x)] * b[at(x, m, j)];
        return c;
    };
    // Takes x by value, so the sum passed in stays unchanged; y needs at least as many values as
    // x.
    const auto plus = [](Values x, const Values& y) {
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += y[i];
        return x;
    };
    // sum = A - B + C * D - E * F + G - H + I: terms in a row after the
    // products too, with either sign.
    const Values a = matrix(rows, cols), b = matrix(rows, cols), c = matrix(rows, cols), d = matrix(cols, cols),
                 e = matrix(rows, cols), f = matrix(cols, cols), g = matrix(rows, cols), h = matrix(rows, cols),
                 k = matrix(rows, cols);
    // The second factors are square, cols by cols, so both products keep the shape of the other
    // terms and can join the sum.
    const Values cd = times(c, d, rows, cols, cols), ef = times(e, f, rows, cols, cols);
    Values sum(a.size());
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = a[i] - b[i] + cd[i] - ef[i] + g[i] - h[i] + k[i];
    // C and E look like plain terms until the "*" after their last value shows them to be first
    // factors.
    const std::string input = text(a, rows, cols) + "-\n" + text(b, rows, cols) + "+\n" + text(c, rows, cols) + "*\n" +
                              text(d, cols, cols) + "-\n" + text(e, rows, cols) + "*\n" + text(f, cols, cols) + "+\n" +
                              text(g, rows, cols) + "-\n" + text(h, rows, cols) + "+\n" + text(k, rows, cols);
    // The second row appends a term with one row more to an otherwise good input, so only the
    // shape can make it bad.
    runTable({ok("sum of terms and products", input, text(sum, rows, cols)),
              // A term of another shape is not added, and makes the input bad.
              bad("terms of two shapes", input + "-\n" + text(matrix(rows + 1, cols), rows + 1, cols)),
              // A product after the terms: its first factor must not stay in the sum.
              ok("ending in a product", input + "+\n" + text(c, rows, cols) + "*\n" + text(d, cols, cols),
                 text(plus(sum, cd), rows, cols))});
}

TEST(Solver, TermsAgreeWithPlainArithmetic) {
    checkAgainstPlainArithmetic(70, 90);  // added while read, in several runs
    checkAgainstPlainArithmetic(1, 1);    // small terms, read into the spare array
    checkAgainstPlainArithmetic(2, 3);
    // Sixteen values per term, one fewer than in the last call, so the two calls stand on either
    // side of the size limit.
    checkAgainstPlainArithmetic(4, 4);
    checkAgainstPlainArithmetic(1, 17);  // just too large for that
}

}  // namespace
