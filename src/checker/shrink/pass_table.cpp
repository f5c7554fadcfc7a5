#include "checker/shrink/pass_table.h"

namespace genref::checker::shrinking {

namespace {

// A big input is cut down to near its boundary first: its values made 0 and
// its layout plain, where it still fails so (the cut that the bisection
// keeps is then one that the rounds do not shorten again, each of their
// tries as slow as the bisection's last ones); a long sum (or product)
// bisected on its first terms (or factors), or where that finds nothing, on
// its last; whole terms and factors dropped (a lone term or factor is often
// all that matters, and the rounds would ask the same again of their
// memory); then each size class bisected on its count.
//
// Then the rounds: structure first (terms, factors, sums and products
// worked out), sizes, values, layout; then the text itself, for faults of
// layout and inputs that are no expression at all. At the end the smallest
// input is not always the easiest to read: where the difference does not
// depend on the layout, the plain layout is shown, a few bytes longer
// perhaps.
constexpr Pass kPasses[] = {
    {.name = "bisection: values 0", .one = allZero, .stage = Stage::Bisection},
    {.name = "bisection: first or last terms",
     .measures = chainMeasure,
     .stage = Stage::Bisection,
     .untilOneShrinks = true},
    {.name = "bisection: drop terms", .candidates = removeTerms, .stage = Stage::Bisection},
    {.name = "bisection: drop factors", .candidates = removeFactors, .stage = Stage::Bisection},
    {.name = "bisection: sizes", .measures = sizeMeasure, .stage = Stage::Bisection},
    {.name = "drop terms", .candidates = removeTerms},
    {.name = "drop factors", .candidates = removeFactors},
    {.name = "work out", .candidates = collapse},
    {.name = "shrink sizes", .candidates = shrinkSizes},
    {.name = "drop rows and columns", .candidates = dropRowsAndColumns},
    {.name = "reshape", .candidates = reshapeAll},
    {.name = "simplify values", .candidates = simplifyValues},
    {.name = "plain layout", .candidates = plainLayout},
    {.name = "drop tokens", .candidates = removeTokens},
    {.name = "simplify tokens", .candidates = simplifyTokens},
    {.name = "drop bytes", .candidates = removeBytes},
    {.name = "plain layout at the end", .one = laidOutPlainly, .stage = Stage::Closing},
};

}  // namespace

std::span<const Pass> passTable() { return kPasses; }

}  // namespace genref::checker::shrinking
