// The strict families: what the reference does outside the homework's
// contract. A correct solution need not agree; these show where a solution
// and the reference part ways.
#include <string>

#include "checker/families/family_cases.h"

namespace genref::checker {

namespace {

// A list of fixed cases, filled through `add(label, outcome, text)`.
template <typename Fill>
Cases fixedCases(Fill fill) {
    // Cases keep the order in which `fill` adds them. The callback refers to the local `list`, so
    // `fill` may use it while it runs but must not store it.
    Cases list;
    fill([&list](const char* label, Intended expected, const char* text) {
        list.push_back(fixedText(label, expected, text));
    });
    return list;
}

constexpr Intended kResult = Intended::Result;
constexpr Intended kBad = Intended::BadInput;
constexpr Intended kAllocFailure = Intended::AllocFailure;

}  // namespace

// The list is built on the first call and held in a local static, which the language initialises
// once even when threads race, so the returned reference stays good until static destruction. The
// lists below work the same way.
const Cases& zeroCountsCases() {
    static const Cases cases = fixedCases([](auto add) {
        add("a 0 x 3 matrix alone", kResult, "0 3\n");
        add("a 3 x 0 matrix alone: three empty rows", kResult, "3 0\n");
        add("a 0 x 0 matrix alone", kResult, "0 0\n");
        add("0 x 3 + 0 x 3", kResult, "0 3 + 0 3\n");
        add("3 x 0 - 3 x 0", kResult, "3 0\n-\n3 0\n");
        add("0 x 3 + 0 x 2: sizes that do not fit", kBad, "0 3 + 0 2\n");
        add("1 x 0 + 1 x 1: sizes that do not fit", kBad, "1 0 + 1 1 5\n");
        // With an inner count of 0, each of the 2 * 3 = 6 entries is a sum of no products, hence
        // 0: an input without a single value still has values in its result.
        add("2 x 0 * 0 x 3: a 2 x 3 of zeros", kResult, "2 0 * 0 3\n");
        add("0 x 2 * 2 x 3: a 0 x 3", kResult, "0 2\n*\n2 3\n1 2 3\n4 5 6\n");
        add("0 x 3 * 3 x 0: a 0 x 0", kResult, "0 3 * 3 0\n");
        add("1 x 0 * 0 x 1: a 1 x 1 zero", kResult, "1 0 * 0 1\n");
        add("0 x 0 * 0 x 0", kResult, "0 0 * 0 0\n");
        add("1000 x 0 * 0 x 1000: a million zeros", kResult, "1000 0 * 0 1000\n");
        add("2 x 0 * 0 x 3 + 2 x 3", kResult, "2 0 * 0 3 + 2 3 1 2 3 4 5 6\n");
        // 3 x 2 times 2 x 0 is 3 x 0, and that times 0 x 3 is a 3 x 3 of zeros, so the result is
        // -1 to -9.
        add("3 x 2 * 2 x 0 * 0 x 3 - 3 x 3", kResult, "3 2 1 2 3 4 5 6 * 2 0 * 0 3 - 3 3 1 2 3 4 5 6 7 8 9\n");
        add("2 x 0 * 0 x 3 * 3 x 2", kResult, "2 0 * 0 3 * 3 2 1 2 3 4 5 6\n");
        add("1 x 1 * 1 x 0 + 1 x 0: a result of one empty row", kResult, "1 1 5 * 1 0 + 1 0\n");
        // A 0 x 1 header asks for no values, so the 5 stands where an operator or the end should.
        add("a 0 x 1 header followed by a value", kBad, "0 1 5\n");
    });
    return cases;
}

const Cases& negativeCountsCases() {
    static const Cases cases = fixedCases([](auto add) {
        add("-2 x -3 with six values: read, then only the header printed", kResult, "-2 -3 1 2 3 4 5 6\n");
        add("-2 x -3 without its six values", kBad, "-2 -3\n");
        add("-1 x -1 with one value", kResult, "-1 -1 5\n");
        add("-2 x -3 + -2 x -3, six values each", kResult, "-2 -3 1 2 3 4 5 6 + -2 -3 1 2 3 4 5 6\n");
        add("-2 x -2 * -2 x -2, four values each", kResult, "-2 -2 1 2 3 4 * -2 -2 1 2 3 4\n");
        // The first header asks for (-1) * (-1) = 1 value, and '*' stands in its place.
        add("-1 x -1 * -1 x -1 without values", kBad, "-1 -1 * -1 -1\n");
        add("a 0 x -3 matrix alone", kResult, "0 -3\n");
        // The first '-' is the operator and the second the sign of a row count; row counts 0 and
        // -3 then differ.
        add("0 x -3 - -3 x 0: sizes that do not fit", kBad, "0 -3 - -3 0\n");
        add("-1 x 4: the allocation-failure report of matLoad", kAllocFailure, "-1 4\n1 2 3 4\n");
        add("4 x -1: the allocation-failure report of matLoad", kAllocFailure, "4 -1\n");
        add("5 - -1 x 1: a sign after an operator belongs to the row count", kAllocFailure, "1 1 5 - -1 1 3\n");
        // Neither header mixes signs by itself, as 0 is neither positive nor negative; the mix
        // first appears in the product's -1 x 3.
        add("-1 x 0 * 0 x 3: the allocation-failure report of matInit", kAllocFailure, "-1 0 * 0 3\n");
        add("2 x 0 * 0 x -3: the allocation-failure report of matInit", kAllocFailure, "2 0 * 0 -3\n");
        add("-1 x -1 * -1 x -1", kBad, "-1 -1 * -1 -1\n");
        // 1 x 1 + 2 x 2 already misfits, but the mixed signs of the later header decide the
        // outcome.
        add("a misfit, then -1 x 4: the report, not bad input", kAllocFailure, "1 1 5 + 2 2 1 2 3 4 + -1 4\n");
    });
    return cases;
}

const Cases& outOfRangeCases() {
    static const Cases cases = fixedCases([](auto add) {
        add("a value of 2147483648", kBad, "1 1 2147483648\n");
        add("a value of -2147483649", kBad, "1 1 -2147483649\n");
        add("a value of 99999999999", kBad, "1 1 99999999999\n");
        add("a value of 4294967296 (0 when wrapped)", kBad, "1 1 4294967296\n");
        // This is 2^32 + 5: a reader keeping just the low 32 bits would see 5 + 5 and print a
        // plausible 10.
        add("a value of 4294967301 (5 when wrapped)", kBad, "1 1 5 + 1 1 4294967301\n");
        add("a value of twenty nines", kBad, "1 1 99999999999999999999\n");
        add("a value of 2147483648 after leading zeros", kBad, "1 1 0000002147483648\n");
        add("a value of 2147483648 in a product", kBad, "1 2 1 1 * 2 1 2147483648 0\n");
        add("a row count of 2147483648", kBad, "2147483648 1 5\n");
        // Wrapped to 1, the count would leave a well-formed 1 x 1 matrix holding 5.
        add("a column count of 4294967297 (1 when wrapped)", kBad, "1 4294967297 5\n");
        add("a row count of -2147483649", kBad, "-2147483649 1 5\n");
        add("a count of 99999999999 after an operator", kBad, "1 1 5 + 99999999999 1 3\n");
    });
    return cases;
}

const Cases& claimedHugeCases() {
    static const Cases cases = fixedCases([](auto add) {
        add("2147483647 x 2147483647, then the end", kBad, "2147483647 2147483647\n");
        add("65536 x 32768 (2^31 values), then the end", kBad, "65536 32768\n");
        // 46341 squared is 2147488281, which is 4633 above 2^31; 46340 squared still fits a signed
        // 32-bit integer.
        add("46341 x 46341 (just over 2^31 values), then the end", kBad, "46341 46341\n");
        add("2147483647 x 1 with one value, then the end", kBad, "2147483647 1\n5\n");
        add("1 x 2147483647 with three values, then the end", kBad, "1 2147483647 1 2 3\n");
        add("1 x 1, then 2147483647 x 2147483647 with three values", kBad, "1 1 5 + 2147483647 2147483647 1 2 3\n");
        // A '+' with a blank after it is no number, so the first matrix ends short at its fourth
        // value and the '+' does not count as an operator.
        add("2147483647 x 2147483647 with values, then an operator", kBad, "2147483647 2147483647 1 2 3 + 1 1 5\n");
    });
    return cases;
}

}  // namespace genref::checker
