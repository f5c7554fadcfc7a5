// Inside the families: the fixed families are lists of cases, the random
// ones draw every instance afresh. families.cpp puts them together in run
// order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "checker/families/instance.h"
#include "checker/families/instance_text.h"
#include "checker/families/random.h"

namespace genref::checker {

// One instance of a fixed family: its label, what the reference does with it,
// and how its text is made from the instance's own random generator (many
// cases ignore it: their text is fixed).
struct Case {
    std::string label;
    Intended expected;
    std::function<std::string(Random&)> text;
};
using Cases = std::vector<Case>;

inline Case fixedText(std::string label, Intended expected, std::string text) {
    return Case{std::move(label), expected, [text = std::move(text)](Random&) { return text; }};
}

// A valid expression of these terms, its values drawn by `draw`.
inline Case expressionCase(std::string label, std::vector<Term> terms, Layout layout = Layout::Lines,
                           DrawValue draw = smallValue) {
    return Case{std::move(label), Intended::Result, [terms = std::move(terms), layout, draw](Random& random) {
                    std::string text;
                    appendExpression(text, terms, random, draw, layout);
                    return text;
                }};
}

// For labels: how an instance of this layout is laid out.
inline const char* layoutName(Layout layout) { return layout == Layout::Lines ? "several lines" : "one line"; }

const Cases& signsCases();
const Cases& layoutCases();
const Cases& valuesCases();
const Cases& badInputCases();
const Cases& sizesCases();
const Cases& longCases();
const Cases& zeroCountsCases();
const Cases& negativeCountsCases();
const Cases& outOfRangeCases();
const Cases& claimedHugeCases();

// The random families: one instance drawn from its own generator.
Instance makeMandatory(Random& random);
Instance makeOptional(Random& random);
Instance makeMixes(Random& random);
Instance makeFullRange(Random& random);

}  // namespace genref::checker
