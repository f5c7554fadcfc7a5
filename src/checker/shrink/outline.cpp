/*
 * Splits an input into terms without parsing its values, and rebuilds it from the matrices chosen
 * to stay.
 */
#include "checker/shrink/outline.h"

namespace genref::checker::shrinking {

// `terms` is built through op(), which reads `text` and `outline`, so those two must stay declared
// before it.
Outlined::Outlined(const std::string& input)
    : text(input),
      outline(outlineExpression(input)),
      terms(termsOf(outline.matrices.size(), [this](std::size_t i) { return op(i); })) {
    termStart.resize(outline.matrices.size());
    for (const TermRange& t : terms) {
        for (std::size_t i = t.first; i <= t.last; ++i) termStart[i] = t.first;
    }
}

std::optional<std::string> keepOnly(const Outlined& x, const std::vector<bool>& keep) {
    const ExpressionOutline& o = x.outline;
    std::string out;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < o.matrices.size(); ++i) {
        if (!keep[i]) continue;
        // In A*B+C*D, keeping A and D crosses terms, so operator 2 - 1 = 1, the '+', joins them.
        // In A*B*C, keeping A and C stays within a term and uses operator 2 - 1, a '*'.
        if (previous) out += x.part(o.operators[x.termStart[*previous] == x.termStart[i] ? i - 1 : x.termStart[i] - 1]);
        out += x.part(o.matrices[i]);
        previous = i;
    }
    if (!previous) return std::nullopt;
    if (o.operators.size() == o.matrices.size()) out += x.part(o.operators.back());
    out += std::string_view(x.text).substr(o.rest);
    return out;
}

bool parseable(const std::string& input) {
    int64_t values = 0;
    for (const Shape& s : outlineExpression(input).shapes) {
        values += valueCount(s.rows, s.cols);
        if (values > kParsedValues) return false;
    }
    return true;
}

}  // namespace genref::checker::shrinking
