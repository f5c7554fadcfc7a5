// The families of the expression's arithmetic: how + - * group and bind
// (signs), and values at the 32-bit limits (values).
#include <string>
#include <vector>

#include "checker/families/family_cases.h"
#include "checker/families/instance_text.h"

namespace genref::checker {

namespace {

// A single term of the given factors.
Term product(char op, std::vector<Shape> factors) { return Term{op, std::move(factors)}; }

// A row of `count` equal values times a column of `count` equal values.
std::string rowTimesColumn(int64_t count, int32_t rowValue, int32_t columnValue) {
    // The product is a single number, count * rowValue * columnValue modulo 2^32, so a long sum
    // can be checked by hand. `count` becomes an int32_t in the shapes and has to fit one.
    std::string text;
    const auto write = [&text](Shape shape, int32_t value) {
        appendMatrix(
            text, shape,
            std::vector<int32_t>(static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.cols), value),
            Layout::Lines);
    };
    write(Shape{1, static_cast<int32_t>(count)}, rowValue);
    appendOperator(text, '*', Layout::Lines);
    write(Shape{static_cast<int32_t>(count), 1}, columnValue);
    return text;
}

}  // namespace

const Cases& signsCases() {
    // Built once, on the first call, and shared from then on; the language makes that first call
    // safe from several threads. A case's position in the list is its instance index, which also
    // seeds its generator: a case inserted in the middle gives those after it other drawn values,
    // one appended at the end does not.
    static const Cases cases = [] {
        Cases list;
        // Each pattern with every matrix 1 x 1, every matrix 3 x 3, and a
        // rectangular sum with random inner counts, on several lines and on
        // one line.
        static constexpr const char* kPatterns[] = {
            "A - B + C",         "A - B + C - D", "A - B - C",     "A - B - C - D + E",     "A + B * C",
            "A * B + C * D",     "A - B * C",     "A * B * C - D", "A * B - C * D",         "A - B * C + D",
            "A - B * C * D - E", "A * B * C",     "A * B * C * D", "A + B - C * D * E + F",
        };
        // 14 patterns in 2 layouts with 3 cases each make 84 cases; the special shapes below add 7
        // * 2 = 14, so the list has 98.
        for (const char* pattern : kPatterns) {
            for (const Layout layout : {Layout::Lines, Layout::OneLine}) {
                const std::string where = std::string(", ") + layoutName(layout);
                list.push_back(expressionCase(std::string(pattern) + ", all 1 x 1" + where,
                                              termsOfPattern(pattern, Shape{1, 1}, {1}), layout, digitValue));
                list.push_back(expressionCase(std::string(pattern) + ", all 3 x 3" + where,
                                              termsOfPattern(pattern, Shape{3, 3}, {3}), layout, digitValue));
                // The function runs long after this loop has ended, so it captures by value;
                // `pattern` may stay a pointer because it points to a string literal.
                list.push_back(Case{std::string(pattern) + ", a rectangular sum, random inner counts" + where,
                                    Intended::Result, [pattern, layout](Random& random) {
                                        // The shape, the inner counts and the values come from one
                                        // generator in this order. Drawing them in another order
                                        // would change the instance that a given seed and index
                                        // stand for.
                                        const int32_t rows = static_cast<int32_t>(random.range(1, 4));
                                        int32_t cols = static_cast<int32_t>(random.range(1, 3));
                                        // Steps over the square shape instead of drawing again:
                                        // with 2 rows, a draw of 1, 2 or 3 becomes 1, 3 or 4.
                                        if (cols >= rows) ++cols;  // never square
                                        // A pattern needs one inner count for each `*`, and the
                                        // longest chain, A * B * C * D, has three, so eight are
                                        // more than enough.
                                        std::vector<int32_t> inner(8);
                                        for (int32_t& count : inner) count = static_cast<int32_t>(random.range(1, 4));
                                        std::string text;
                                        appendExpression(text, termsOfPattern(pattern, Shape{rows, cols}, inner),
                                                         random, digitValue, layout);
                                        return text;
                                    }});
            }
        }
        // Shapes that only fit when every product is formed before it is
        // added, left to right.
        struct Special {
            const char* label;
            std::vector<Term> terms;
        };
        // Within a term the columns of a factor equal the rows of the next, and the terms of one
        // case agree in outer shape: 1 x 4 * 4 x 1 * 1 x 3 gives 1 x 3, which fits the 1 x 3 after
        // it. A new entry must keep to this, because expressionCase expects a result and not the
        // bad-input message.
        const Special specials[] = {
            {"A + B * C, B alone does not fit A but B * C does (2 x 2 + 2 x 3 * 3 x 2)",
             {product('+', {{2, 2}}), product('+', {{2, 3}, {3, 2}})}},
            {"A - B * C, B alone does not fit A but B * C does (1 x 3 - 1 x 2 * 2 x 3)",
             {product('+', {{1, 3}}), product('-', {{1, 2}, {2, 3}})}},
            {"A * B + C, the product's shape is neither factor's (2 x 3 * 3 x 1 + 2 x 1)",
             {product('+', {{2, 3}, {3, 1}}), product('+', {{2, 1}})}},
            {"A - B * C, a column times a row (3 x 3 - 3 x 1 * 1 x 3)",
             {product('+', {{3, 3}}), product('-', {{3, 1}, {1, 3}})}},
            {"A * B - C * D, a row times a column twice (1 x 3 * 3 x 1 - 1 x 2 * 2 x 1)",
             {product('+', {{1, 3}, {3, 1}}), product('-', {{1, 2}, {2, 1}})}},
            {"A * B * C, 2 x 3 * 3 x 4 * 4 x 1", {product('+', {{2, 3}, {3, 4}, {4, 1}})}},
            {"A * B * C - D, the chain narrows and widens (1 x 4 * 4 x 1 * 1 x 3 - 1 x 3)",
             {product('+', {{1, 4}, {4, 1}, {1, 3}}), product('-', {{1, 3}})}},
        };
        for (const Special& special : specials) {
            for (const Layout layout : {Layout::Lines, Layout::OneLine}) {
                list.push_back(expressionCase(std::string(special.label) + ", " + layoutName(layout), special.terms,
                                              layout, digitValue));
            }
        }
        return list;
    }();
    return cases;
}

const Cases& valuesCases() {
    static const Cases cases = [] {
        Cases list;
        // For texts written out in full: they draw nothing, so they are the same under every seed.
        const auto fixed = [&list](const char* label, const char* text) {
            list.push_back(fixedText(label, Intended::Result, text));
        };
        fixed("2147483647 + 1 wraps to -2147483648", "1 1 2147483647 + 1 1 1\n");
        fixed("-2147483648 - 1 wraps to 2147483647", "1 1 -2147483648 - 1 1 1\n");
        fixed("2147483647 + 2147483647 wraps to -2", "1 1\n2147483647\n+\n1 1\n2147483647\n");
        fixed("-2147483648 + -2147483648 wraps to 0", "1 1\n-2147483648\n+\n1 1\n-2147483648\n");
        fixed("0 - -2147483648 is -2147483648 again", "1 1 0 - 1 1 -2147483648\n");
        fixed("-2147483648 alone, read and written", "1 1\n-2147483648\n");
        fixed("2147483647 alone, read and written", "1 1\n2147483647\n");
        fixed("-2147483648 - -2147483648 is 0", "1 1 -2147483648 - 1 1 -2147483648\n");
        fixed("2147483647 - -1 wraps to -2147483648", "1 1 2147483647 - 1 1 -1\n");
        fixed("-2147483648 * -1 is -2147483648", "1 1 -2147483648 * 1 1 -1\n");
        fixed("-2147483648 * 2 is 0", "1 1 -2147483648 * 1 1 2\n");
        fixed("-2147483648 * -2147483648 is 0", "1 1 -2147483648 * 1 1 -2147483648\n");
        fixed("65536 * 65536 wraps to 0", "1 1 65536 * 1 1 65536\n");
        // 46341 is the smallest number whose square leaves the signed range: 46340 squared is
        // 2147395600, 46341 squared is 2147488281, which wraps to -2147479015.
        fixed("46341 * 46341 just wraps", "1 1 46341 * 1 1 46341\n");
        fixed("-46341 * 46341 just wraps", "1 1 -46341 * 1 1 46341\n");
        fixed("2147483647 * 2147483647 wraps to 1", "1 1 2147483647 * 1 1 2147483647\n");
        fixed("a row times a column: each product fits, their sum wraps", "1 2 2147483647 2147483647 * 2 1 1 1\n");
        // Each product is 10000000000, or 1410065408 modulo 2^32; three of them make 4230196224,
        // which reads as -64771072.
        fixed("a row times a column: each product wraps", "1 3 100000 100000 100000 * 3 1 100000 100000 100000\n");
        fixed("2 x 2 of the limits plus 2 x 2 of the limits",
              "2 2\n2147483647 -2147483648\n-1 1\n+\n2 2\n1 -1\n-2147483648 2147483647\n");
        fixed("2 x 2 of the limits minus 2 x 2 of the limits",
              "2 2\n2147483647 -2147483648\n-1 1\n-\n2 2\n-1 1\n-2147483648 2147483647\n");
        // The result is the identity matrix. On the diagonal, 2147483647 squared wraps to 1 and
        // -2147483648 squared to 0; off it, two equal products of -2147483648 add up to 0.
        fixed("2 x 2 of the limits squared",
              "2 2\n2147483647 -2147483648\n-2147483648 2147483647\n*\n2 2\n2147483647 -2147483648\n"
              "-2147483648 2147483647\n");
        // Wrapping brings the sum back to 2147483647; arithmetic that stops at the limit would end
        // at 2147483646.
        fixed("2147483647 + 1 - 1: over the limit and back", "1 1 2147483647 + 1 1 1 - 1 1 1\n");
        fixed("-2147483648 - 1 + 1: under the limit and back", "1 1 -2147483648 - 1 1 1 + 1 1 1\n");
        // The product is 2^32 + 65536 and wraps to 65536, so the result is -65531.
        fixed("5 - 65536 * 65537: a wrapped product subtracted", "1 1 5 - 1 1 65536 * 1 1 65537\n");
        fixed("3 * -2147483648 * -1: -2147483648 in a chain of products", "1 1 3 * 1 1 -2147483648 * 1 1 -1\n");
        fixed("zeros minus a matrix holding both limits", "2 2 0 0 0 0 - 2 2 -2147483648 1 -1 2147483647\n");
        fixed("a 3 x 3 holding -2147483648 times a 3 x 3 of ones",
              "3 3\n-2147483648 0 1\n0 -2147483648 0\n1 1 -2147483648\n*\n3 3\n1 1 1\n1 1 1\n1 1 1\n");
        fixed("both limits written with signs and leading zeros", "1 2 +0002147483647 -0002147483648 + 1 2 0 0\n");
        // 2000 * 2147483647 is 1000 * 2^32 - 2000, so the result is -2000.
        list.push_back(Case{"a 1 x 2000 row of 2147483647 times a 2000 x 1 column of ones", Intended::Result,
                            [](Random&) { return rowTimesColumn(2000, INT32_MAX, 1); }});
        // 1000 * 2147488281 is 500 * 2^32 + 4633000, so the result is 4633000 although every
        // single product wraps.
        list.push_back(Case{"a 1 x 1000 row of 46341 times a 1000 x 1 column of 46341", Intended::Result,
                            [](Random&) { return rowTimesColumn(1000, 46341, 46341); }});
        // The count is odd on purpose of the sum: each product wraps to -2147483648, and a pair of
        // them cancels to 0, so 1001 leave -2147483648 where 1000 would leave 0.
        list.push_back(Case{"a 1 x 1001 row of -2147483648 times a 1001 x 1 column of -1", Intended::Result,
                            [](Random&) { return rowTimesColumn(1001, INT32_MIN, -1); }});
        // With k the number of added terms less the subtracted ones, the result is -k: k is even
        // for 1000 terms, so k * 2^31 vanishes modulo 2^32. For example, 750 added and 250
        // subtracted give -500.
        list.push_back(Case{"1000 terms of 2147483647 (1 x 1), + and -", Intended::Result, [](Random& random) {
                                std::string text = "1 1 2147483647\n";
                                for (int i = 1; i < 1000; ++i)
                                    text += random.oneIn(4) ? "-\n1 1 2147483647\n" : "+\n1 1 2147483647\n";
                                return text;
                            }});
        // Random matrices: full-range values, or values near the limits.
        struct Drawn {
            const char* label;
            std::vector<Term> terms;
            DrawValue draw;
        };
        const Drawn drawn[] = {
            {"4 x 4 * 4 x 4, full-range values", {product('+', {{4, 4}, {4, 4}})}, anyValue},
            {"4 x 4 + 4 x 4 - 4 x 4, full-range values",
             {product('+', {{4, 4}}), product('+', {{4, 4}}), product('-', {{4, 4}})},
             anyValue},
            {"3 x 5 * 5 x 3, values near the limits", {product('+', {{3, 5}, {5, 3}})}, edgeValue},
            {"10 x 10 * 10 x 10, values near the limits", {product('+', {{10, 10}, {10, 10}})}, edgeValue},
            {"1 x 50 * 50 x 1, values near the limits", {product('+', {{1, 50}, {50, 1}})}, edgeValue},
            {"8 x 8 - 8 x 8 * 8 x 8, values near the limits",
             {product('+', {{8, 8}}), product('-', {{8, 8}, {8, 8}})},
             edgeValue},
            {"6 x 6 - 6 x 6 - 6 x 6 + 6 x 6, values near the limits",
             {product('+', {{6, 6}}), product('-', {{6, 6}}), product('-', {{6, 6}}), product('+', {{6, 6}})},
             edgeValue},
        };
        // The terms are copied into the case, which outlives `drawn`; the values are drawn only
        // when an instance is made.
        for (const Drawn& d : drawn) list.push_back(expressionCase(d.label, d.terms, Layout::Lines, d.draw));
        return list;
    }();
    return cases;
}

}  // namespace genref::checker
