// The sizes of an expression that must agree, and the expression with some
// of them cut: shared by the passes on sizes and by the bisection of sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checker/input/expression.h"

namespace genref::checker::shrinking {

// Sizes that must agree: the columns of a factor and the rows of the next,
// and the rows (and the columns) of all terms. Slot 2i is matrix i's row
// count, 2i + 1 its column count; slots join only where their counts agree
// now, so a misfit stays a misfit.
struct SizeClasses {
    std::vector<std::size_t> parent;
    std::size_t find(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

// The count in a slot.
int32_t slotValue(const ExpressionText& e, std::size_t slot);

// A matrix with m's header, white space and all, set to rows x cols, and
// no values yet.
MatrixText withHeader(const MatrixText& m, int32_t rows, int32_t cols);

// The size classes of an expression: slots joined where the rules make
// their counts agree and they do; a class of a matrix with a count below 1
// cannot shrink.
struct Sizes {
    SizeClasses classes;
    std::vector<bool> shrinkable;  // by root
};
Sizes sizesOf(const ExpressionText& e);

// The expression with every count whose slot `inChange` takes cut to `to`
// (the first rows or columns), or, where `skip` is not negative, to all but
// that one.
std::string cutSizes(const ExpressionText& e, const std::function<bool(std::size_t slot)>& inChange, int32_t to,
                     int32_t skip);

}  // namespace genref::checker::shrinking
