// The model of a crash that begins where a matrix grows as large as the
// stack: a solution that keeps a matrix, or the result of a product, in a
// local array (a variable-length array, or one of the size asked for) of
// 32-bit or 64-bit values. Such a program crashes from the size where that
// array and the little else on the stack no longer fit, whatever the rest of
// the input is. The model is said for a boundary of size whose both sides
// were run: the side that crashes holds a matrix that takes about the whole
// stack, the side that passes none that does not fit in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "checker/judge/hint.h"

namespace genref::checker {

// The size of the stack of the programs the checker starts, which inherit
// its own limit; 0 where there is none.
uint64_t stackBytes();

// Where `failing` crashed with SIGSEGV and `passing`, the same input cut
// smaller, agreed: whether the largest matrix that a program works with on
// `failing` (one read, or a product's result, or a partial product of a
// chain), as 32-bit values or else as 64-bit ones, takes from 15/16 of
// `stack` to twice it, while the largest on `passing` fits in it. The hint
// names the matrix, its size and the stack's.
std::optional<Hint> localArrayCause(std::string_view passing, std::string_view failing, uint64_t stack);

}  // namespace genref::checker
