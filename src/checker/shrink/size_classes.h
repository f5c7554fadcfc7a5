// The sizes of an expression that must agree, and the expression with rows
// or columns of some of them dropped: shared by the passes on sizes and by
// the bisection of sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "checker/shrink/numbered.h"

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
int32_t slotValue(const std::vector<Shape>& shapes, std::size_t slot);

// The size classes of an expression: slots joined where the rules make
// their counts agree and they do; a class of a matrix with a count below 1
// cannot shrink.
struct Sizes {
    SizeClasses classes;
    std::vector<bool> shrinkable;  // by root
};
Sizes sizesOf(const Numbered& x);

// The rows (or columns) [first, first + count) of a count.
struct Drop {
    int32_t first = 0;
    int32_t count = 0;
};

// The expression with, of every count whose slot `inChange` takes, the rows
// (or columns) `drop` dropped: the values kept each with the white space
// before it.
std::string cutSizes(const Numbered& x, const std::function<bool(std::size_t slot)>& inChange, Drop drop);

}  // namespace genref::checker::shrinking
