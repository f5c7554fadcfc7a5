// The counts of an input that bisection cuts down: the terms of a sum (the
// factors of a lone product), from the start or from the end, and the counts
// of each size class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace genref::checker::shrinking {

// A count of the input, and the input cut to k of it, 0 < k < count.
struct Measure {
    int64_t count = 0;
    std::function<std::optional<std::string>(int64_t k)> cut;
};

// The i-th measure of a kind, or nothing past the last.
using MeasureOf = std::optional<Measure> (*)(const std::string& input, std::size_t i);

// 0: the first k terms of a sum, or the first k factors of a lone product;
// 1: the last k of them, for a fault that only the end of the input shows.
std::optional<Measure> chainMeasure(const std::string& input, std::size_t i);

// Every size class that can shrink, in the order of its first slot: its
// count and the expression with that class cut to its first k rows or
// columns.
std::optional<Measure> sizeMeasure(const std::string& input, std::size_t i);

}  // namespace genref::checker::shrinking
