/*
 * Ranks inputs by a chain of keys, each looked at only when those before it tie, so the parse for
 * layout comes late. Since the last key is the bytes themselves, two different texts never tie.
 */
#include "checker/shrink/order.h"

#include <algorithm>
#include <cstddef>

#include "checker/input/expression.h"

namespace genref::checker {

namespace {

std::size_t oddSpace(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\n' && isFormatSpace(c); }));
}

std::string digitsOf(const std::string& text) {
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), isDecimalDigit);
    return digits;
}

// How plain a number's text is.
std::size_t plainness(std::string_view number) {
    // Ranks: "0" is 0, "1" is 1, "7" is 2, "12" is 3. The added 1 keeps other single digits behind
    // "1".
    if (number == "0") return 0;
    if (number == "1") return 1;
    return 1 + number.size();
}

// The gaps of the text's expression that the plain layout would change.
std::size_t unplainGaps(const std::string& text) {
    ExpressionText e = parseExpression(text);
    const std::vector<PlainGap> gaps = plainGaps(e);
    return static_cast<std::size_t>(
        std::count_if(gaps.begin(), gaps.end(), [](const PlainGap& g) { return *g.at != g.plain; }));
}

}  // namespace

bool simplerThan(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    if (a == b) return false;
    if (const std::size_t x = oddSpace(a), y = oddSpace(b); x != y) return x < y;
    // This is string order, not numeric: digits "10" come before "9".
    if (const std::string x = digitsOf(a), y = digitsOf(b); x != y) return x < y;
    if (const std::size_t x = unplainGaps(a), y = unplainGaps(b); x != y) return x < y;
    return a < b;
}

bool plainer(std::string_view to, std::string_view from) { return plainness(to) < plainness(from); }

}  // namespace genref::checker
