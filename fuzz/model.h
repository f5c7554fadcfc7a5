// A deliberately plain evaluator of the solver's input, for testing only: it
// reads characters from a string, holds every term until the end of the
// input, and recurses once per term and once per factor, in exactly the order
// of reading, forming and releasing that the solver must reproduce. It shares
// no code with the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace model {

struct Result {
    int status = 0;
    std::string out;
    std::string err;
    bool operator==(const Result&) const = default;
};

// `allocLimit`: a product array larger than this many bytes counts as an
// allocation failure, as it does for the program under a capped allocator.
// Output beyond `outputLimit` bytes is cut off (a header of two billion rows
// and no columns is two billion newlines).
Result evaluate(std::string_view input, uint64_t allocLimit, uint64_t outputLimit = UINT64_MAX);

}  // namespace model
