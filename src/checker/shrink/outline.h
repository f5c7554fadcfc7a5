// An input's outline and its terms, for the changes that only drop whole
// matrices: the parts are kept as spans of the text, never parsed into
// numbers, since a parse of a big input takes many times its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/input/expression.h"

namespace genref::checker::shrinking {

struct Outlined {
    std::string text;
    ExpressionOutline outline;
    std::vector<TermRange> terms;
    std::vector<std::size_t> termStart;  // of each matrix: the first matrix of its term

    explicit Outlined(const std::string& input);
    char op(std::size_t i) const { return text[outline.operators[i].end - 1]; }
    std::string_view part(Span s) const { return std::string_view(text).substr(s.begin, s.end - s.begin); }
};

// The input with only the matrices marked in `keep`; each kept matrix is
// joined to the one before it by the '*' of its term, or by the '+' or '-'
// that stood before its term. A trailing operator stays at the end.
// Nothing when no matrix is kept.
std::optional<std::string> keepOnly(const Outlined& x, const std::vector<bool>& keep);

// Inputs of more values than this are not parsed into text (an
// ExpressionText takes some 70 bytes a value): the passes that need a parse
// leave them to those that drop parts and cut sizes, which work on the
// input's outline or its numbers' ends.
inline constexpr int64_t kParsedValues = int64_t{1} << 20;

// Whether the input's whole matrices hold kParsedValues values or fewer.
bool parseable(const std::string& input);

}  // namespace genref::checker::shrinking
