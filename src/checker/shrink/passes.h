// The shrinker's passes, each one kind of change made to the input shrunk so
// far, grouped by what they change: its structure (terms, factors, sums and
// products worked out), its sizes, its values, and its text (layout, tokens,
// bytes). A pass makes a list of candidates from the input; the driver
// (shrink.cpp) tries them in order and the table (pass_table.h) says which
// passes run when.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace genref::checker::shrinking {

// One kind of change, made to the input: `count` candidates, each made on
// demand (or skipped: nullopt).
struct Candidates {
    std::size_t count = 0;
    std::function<std::optional<std::string>(std::size_t)> make;
    // The pass means to make the input shorter: a candidate as long as it
    // is not taken, however plain.
    bool shortensOnly = true;
};
using CandidatesOf = Candidates (*)(const std::string& input);

// A pass of a single candidate, or nothing where it has none that may be
// taken.
using OneCandidateOf = std::optional<std::string> (*)(const std::string& input);

// Ranges [start, start + length) that cover n items, in halves, then
// quarters, and so on down to single items, with at most `most` ranges a
// level (finer levels are left out for long lists). For n > 1 no range
// covers all n.
inline std::vector<std::pair<std::size_t, std::size_t>> chunks(std::size_t n, std::size_t most) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (n == 0) return out;
    const std::size_t finest = (n + most - 1) / most;
    for (std::size_t k = n > 1 ? n / 2 : 1;; k /= 2) {
        if (k < finest) break;
        for (std::size_t start = 0; start < n; start += k) out.emplace_back(start, std::min(k, n - start));
        if (k == 1) break;
    }
    return out;
}

inline constexpr std::size_t kChunksPerLevel = 64;

// ---- Structure (structure_passes.cpp).

// Whole terms of the sum dropped, in halves, quarters, ...
Candidates removeTerms(const std::string& input);
// Factors of each product dropped, in halves, quarters, ...
Candidates removeFactors(const std::string& input);
// The same result from fewer matrices: the whole expression, each product,
// each pair of terms of one matrix, worked out and written as the matrix
// they give.
Candidates collapse(const std::string& input);

// ---- Sizes (size_passes.cpp).

// Each size class (the counts that must agree) cut to 1, half and one less,
// and small ones by one row or column anywhere.
Candidates shrinkSizes(const std::string& input);
// Rows or columns of each size class dropped anywhere, in halves, quarters,
// ... (the same of every count in the class).
Candidates dropRowsAndColumns(const std::string& input);
// A few matrices made anew in every small shape at once.
Candidates reshapeAll(const std::string& input);

// ---- Values (value_passes.cpp).

// Values made 0, 1, half of themselves or plain, many at a time first.
Candidates simplifyValues(const std::string& input);
// Every value 0 and the layout plain, where that is simpler than the input.
std::optional<std::string> allZero(const std::string& input);

// ---- Text (text_passes.cpp).

// The plain layout for all white space at once, then in halves, quarters, ...
Candidates plainLayout(const std::string& input);
// The input laid out plainly all at once, where that changes it.
std::optional<std::string> laidOutPlainly(const std::string& input);
// Tokens (runs of white space, runs of digits, single other characters)
// dropped, in halves, quarters, ...
Candidates removeTokens(const std::string& input);
// White space made a blank or a newline, numbers 0 or 1, one token at a time.
Candidates simplifyTokens(const std::string& input);
// Bytes dropped, in halves, quarters, ...
Candidates removeBytes(const std::string& input);

}  // namespace genref::checker::shrinking
