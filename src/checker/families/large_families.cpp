// The large families: big matrices and big inputs (sizes), and expressions of
// very many terms or factors (long). Values stay small, so that the texts stay
// compact and every output stays below about 16 MB.
#include <cstdint>
#include <string>
#include <vector>

#include "checker/families/family_cases.h"
#include "checker/families/instance_text.h"

namespace genref::checker {

namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// A term with a single factor, a plain matrix. A product needs a Term with several shapes instead.
Term matrix(char op, Shape shape) { return Term{op, {shape}}; }

// `count` terms of one shape, each a random + or - after the first.
std::vector<Term> randomSum(Random& random, int64_t count, const std::vector<Shape>& factors) {
    std::vector<Term> terms;
    terms.reserve(static_cast<std::size_t>(count));
    // The first term is '+' without a draw, because the left side of || already decides. Every
    // term gets the whole factor list, so it may also be a product.
    for (int64_t i = 0; i < count; ++i) terms.push_back(Term{i == 0 || random.oneIn(2) ? '+' : '-', factors});
    return terms;
}

// A long sum whose terms are drawn from the instance's generator.
Case longSum(std::string label, int64_t count, std::vector<Shape> factors, Layout layout = Layout::Lines) {
    // Count, factors and layout are captured by value, since the function runs after longSum has
    // returned. The complete term list, and with it all the operators, is drawn before the first
    // value is.
    return Case{std::move(label), Intended::Result, [count, factors = std::move(factors), layout](Random& random) {
                    std::string text;
                    appendExpression(text, randomSum(random, count, factors), random, smallValue, layout);
                    return text;
                }};
}

// 1 x 1 terms up to a point, then blanks after an operator so that the next
// term's value ends exactly `cut` bytes into the text, then more terms: a
// solution that keeps only the first `cut` bytes sees a complete, valid
// expression with another result.
std::string sumCutAt(std::size_t cut, Random& random) {
    std::string text;
    // One round adds at most 9 bytes, so the loop stops with 56 to 64 bytes left before `cut`.
    // That leaves room for the operator, some blanks and the last term. `cut` must be above 64, or
    // the text would begin with an operator.
    while (text.size() + 64 < cut) {
        if (!text.empty()) text += random.oneIn(2) ? "+\n" : "-\n";
        text += "1 1\n";
        appendInt(text, digitValue(random));
        text += '\n';
    }
    text += "+\n";
    // The 5 is the length of "1 1 7". For a cut of 65536 the text holds 65474 to 65482 bytes here,
    // so 49 to 57 blanks follow and the 7 is byte number 65536. Changing that term means changing
    // the 5 too.
    text.append(cut - text.size() - 5, ' ');
    text += "1 1 7";
    // The line break comes before the operator here, unlike in the loop above, because the 7 must
    // be the last byte before the cut and still be ended by something other than a digit.
    for (int i = 0; i < 1000; ++i) {
        text += random.oneIn(2) ? "\n+\n1 1 " : "\n-\n1 1 ";
        appendInt(text, digitValue(random));
    }
    text += '\n';
    return text;
}

// A value of a 1 x 1 chain: odd, so that the product never wraps to 0.
int32_t oddFactor(Random& random) {
    static constexpr int32_t kValues[] = {-1, 1, 3, -3};
    // A product of odd numbers is odd, and wrapping at 2^32 does not change whether a number is
    // odd.
    return kValues[random.below(4)];
}

// A 2 x 2 factor of -1, 0, 1 and 2 with an odd determinant, so that the
// product keeps changing as it wraps instead of settling at 0.
std::vector<int32_t> oddDeterminant2x2(Random& random) {
    // Draws again until the determinant is odd. 1 1 1 1 gives 0 and is dropped, while 1 2 -1 1
    // gives 1 + 2 = 3 and is kept. The determinant of a product is the product of the
    // determinants, so it stays odd and the product matrix cannot become all zeros.
    for (;;) {
        std::vector<int32_t> v(4);
        for (int32_t& x : v) x = static_cast<int32_t>(random.range(-1, 2));
        // The test is "not 0" rather than "equal to 1", because in C++ the remainder of a negative
        // odd number is -1.
        if ((v[0] * v[3] - v[1] * v[2]) % 2 != 0) return v;
    }
}

// A chain of `count` factors of the given shapes (cycled).
std::string chain(int64_t count, const std::vector<Shape>& shapes, Random& random) {
    std::string text;
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0) appendOperator(text, '*', Layout::Lines);
        // The shapes repeat in a cycle, so each must fit the next and the last must fit the first:
        // 1 x 2 and 2 x 1 can alternate, since 2 meets 2 and then 1 meets 1.
        const Shape shape = shapes[static_cast<std::size_t>(i) % shapes.size()];
        if (shape.rows == 2 && shape.cols == 2) {
            appendMatrix(text, shape, oddDeterminant2x2(random), Layout::Lines);
        } else {
            appendRandomMatrix(text, shape, random, oddFactor, Layout::Lines);
        }
    }
    return text;
}

}  // namespace

const Cases& sizesCases() {
    static const Cases cases = [] {
        Cases list;
        list.push_back(expressionCase("300 x 300 + 300 x 300", {matrix('+', {300, 300}), matrix('+', {300, 300})}));
        // One Term with two shapes is a product, whereas two matrix() terms in the list are a sum.
        // The label is typed by hand and has to be kept in step with the shapes.
        list.push_back(expressionCase("300 x 300 * 300 x 300", {Term{'+', {{300, 300}, {300, 300}}}}));
        list.push_back(expressionCase("300 x 300 - 300 x 300 * 300 x 300",
                                      {matrix('+', {300, 300}), Term{'-', {{300, 300}, {300, 300}}}}));
        // The shared count is the large one, so 10000 values shrink to a single number, a sum of
        // 5000 products.
        list.push_back(expressionCase("1 x 5000 * 5000 x 1", {Term{'+', {{1, 5000}, {5000, 1}}}}));
        list.push_back(expressionCase("5000 x 1 - 5000 x 1", {matrix('+', {5000, 1}), matrix('-', {5000, 1})}));
        // The opposite extreme: 2300 input values give an output of 2000 x 300 = 600000.
        list.push_back(expressionCase("2000 x 1 * 1 x 300", {Term{'+', {{2000, 1}, {1, 300}}}}));
        list.push_back(expressionCase("1 x 100000 + 1 x 100000, each a line of 100000 values",
                                      {matrix('+', {1, 100000}), matrix('+', {1, 100000})}));
        list.push_back(expressionCase("100000 x 1 * 1 x 1", {Term{'+', {{100000, 1}, {1, 1}}}}));
        list.push_back(expressionCase("1 x 1 * 1 x 100000", {Term{'+', {{1, 1}, {1, 100000}}}}));
        // Just at and just past the array sizes solutions tend to fix.
        list.push_back(expressionCase("100 x 100 + 100 x 100", {matrix('+', {100, 100}), matrix('+', {100, 100})}));
        list.push_back(expressionCase("101 x 101 + 101 x 101", {matrix('+', {101, 101}), matrix('+', {101, 101})}));
        list.push_back(expressionCase("101 x 101 * 101 x 101", {Term{'+', {{101, 101}, {101, 101}}}}));
        // The left matrix passes 100 only in its rows and the right one only in its columns, but
        // the result is 101 x 101.
        list.push_back(expressionCase("101 x 100 * 100 x 101", {Term{'+', {{101, 100}, {100, 101}}}}));
        list.push_back(expressionCase("100 x 101 - 100 x 101", {matrix('+', {100, 101}), matrix('-', {100, 101})}));
        list.push_back(
            expressionCase("1001 x 1001 + 1001 x 1001", {matrix('+', {1001, 1001}), matrix('+', {1001, 1001})}));
        // Large inner counts with a 3 x 3 result; the next case swaps the shapes, and the same
        // 6006 input values then give 1001 x 1001.
        list.push_back(expressionCase("3 x 1001 * 1001 x 3", {Term{'+', {{3, 1001}, {1001, 3}}}}));
        list.push_back(expressionCase("1001 x 3 * 3 x 1001", {Term{'+', {{1001, 3}, {3, 1001}}}}));
        list.push_back(
            expressionCase("1025 x 1025 - 1025 x 1025", {matrix('+', {1025, 1025}), matrix('-', {1025, 1025})}));
        list.push_back(expressionCase("1 x 1025 * 1025 x 1", {Term{'+', {{1, 1025}, {1025, 1}}}}));
        list.push_back(expressionCase("1025 x 1 * 1 x 1025", {Term{'+', {{1025, 1}, {1, 1025}}}}));
        // Inputs past the buffer sizes solutions tend to fix.
        list.push_back(expressionCase("150 x 150 + 150 x 150: the input passes 64 KiB inside the first matrix",
                                      {matrix('+', {150, 150}), matrix('+', {150, 150})}));
        // The cut falls after byte 64 * 1024 = 65536. Both cut cases use the same builder with a
        // different position.
        list.push_back(Case{"a sum of 1 x 1 terms, one of them ending exactly 64 KiB into the input", Intended::Result,
                            [](Random& random) { return sumCutAt(64 * kKiB, random); }});
        list.push_back(Case{"a sum of 1 x 1 terms, one of them ending exactly 1 MiB into the input", Intended::Result,
                            [](Random& random) { return sumCutAt(kMiB, random); }});
        // Two matrices hold 720000 values, and each takes at least a digit and a separator, so the
        // text is at least 1440000 bytes long against the 1048576 of 1 MiB.
        list.push_back(expressionCase("600 x 600 + 600 x 600: over 1 MiB of input",
                                      {matrix('+', {600, 600}), matrix('+', {600, 600})}));
        // 1500 * 1500 = 2250000 values of 4 bytes make the 9 MB named in the label.
        list.push_back(expressionCase(
            "1500 x 1500 + 1500 x 1500 - 1500 x 1500: over 16 MiB of input, 9 MB for each matrix's values",
            {matrix('+', {1500, 1500}), matrix('+', {1500, 1500}), matrix('-', {1500, 1500})}));
        return list;
    }();
    return cases;
}

const Cases& longCases() {
    static const Cases cases = [] {
        Cases list;
        list.push_back(longSum("100000 terms of 1 x 1, + and -", 100000, {{1, 1}}));
        list.push_back(longSum("1000000 terms of 1 x 1, + and -", 1000000, {{1, 1}}));
        // The same number of terms as the case before, but with a single line break at the very
        // end, so the whole expression is one line.
        list.push_back(longSum("1000000 terms of 1 x 1, + and -, on one line", 1000000, {{1, 1}}, Layout::OneLine));
        list.push_back(longSum("100000 terms of 2 x 2, + and -", 100000, {{2, 2}}));
        list.push_back(longSum("100000 terms of 3 x 3, + and -", 100000, {{3, 3}}));
        list.push_back(Case{"100000 terms of 1 x 1, all subtracted", Intended::Result, [](Random& random) {
                                std::vector<Term> terms(100000, Term{'-', {{1, 1}}});
                                // Term uses '+' for the first term. appendExpression does not
                                // write this operator, so the text holds 99999 minus signs.
                                terms.front().op = '+';
                                std::string text;
                                appendExpression(text, terms, random, smallValue, Layout::Lines);
                                return text;
                            }});
        list.push_back(longSum("100000 terms A * B of 2 x 2, + and -", 100000, {{2, 2}, {2, 2}}));
        // Each product is a single number, so the running sum is 1 x 1 although no matrix in the
        // text is.
        list.push_back(longSum("100000 terms A * B of 1 x 2 and 2 x 1, + and -", 100000, {{1, 2}, {2, 1}}));
        // The chain 2 x 3, 3 x 1, 1 x 2 narrows to one column and widens again. Each term is 2 x
        // 2, which is what lets the terms be added.
        list.push_back(
            longSum("30000 terms A * B * C of 2 x 3, 3 x 1 and 1 x 2, + and -", 30000, {{2, 3}, {3, 1}, {1, 2}}));
        // The shapes are moved into the stored function, which owns them when the text is built
        // later.
        const auto chainCase = [&list](std::string label, int64_t count, std::vector<Shape> shapes) {
            list.push_back(
                Case{std::move(label), Intended::Result,
                     [count, shapes = std::move(shapes)](Random& random) { return chain(count, shapes, random); }});
        };
        chainCase("a chain of 5000 factors of 1 x 1 (-3, -1, 1, 3)", 5000, {{1, 1}});
        chainCase("a chain of 100000 factors of 1 x 1 (-3, -1, 1, 3)", 100000, {{1, 1}});
        chainCase("a chain of 5000 factors of 2 x 2 (-1 to 2, odd determinants)", 5000, {{2, 2}});
        chainCase("a chain of 20000 factors of 2 x 2 (-1 to 2, odd determinants)", 20000, {{2, 2}});
        // The count is even, so the chain ends with a 2 x 1 and the result is 1 x 1. These factors
        // are not 2 x 2, so their values come from oddFactor.
        chainCase("a chain of 10000 factors, 1 x 2 and 2 x 1 in turn", 10000, {{1, 2}, {2, 1}});
        list.push_back(
            Case{"1000000 terms of 1 x 1 that fit, then a 1 x 2", Intended::BadInput, [](Random& random) {
                     std::string text;
                     appendExpression(text, randomSum(random, 1000000, {{1, 1}}), random, smallValue, Layout::Lines);
                     // The sum ends with a line break, so the tail starts with its operator on a
                     // new line. The misfit shows only after a million good terms, so a solution
                     // must not have settled on a result before the end.
                     return text + "+\n1 2\n1 2\n";
                 }});
        list.push_back(
            Case{"100000 terms of 1 x 1, then a trailing '+'", Intended::BadInput, [](Random& random) {
                     std::string text;
                     appendExpression(text, randomSum(random, 100000, {{1, 1}}), random, smallValue, Layout::Lines);
                     // Without this last operator the text would be a valid sum of 100000 terms.
                     return text + "+\n";
                 }});
        return list;
    }();
    return cases;
}

}  // namespace genref::checker
