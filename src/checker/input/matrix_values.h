// Matrices as values, and the sum, difference and product of two, in an
// arithmetic given as a type: the homework's own, modulo 2^32, as the
// reference computes, or another that a wrong reading of the homework uses.
// The shrinker works sums and products out with it, and the causes of a
// wrong result evaluate their readings with it.
//
// An arithmetic A has a type of values A::V and, on them, A::from(int32_t),
// A::add, A::sub and A::mul.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace genref::checker {

template <class A>
struct MatrixValues {
    int64_t rows = 0;
    int64_t cols = 0;
    std::vector<typename A::V> v;  // row after row
};

// The homework's arithmetic: every sum and product modulo 2^32, on values
// read as 32-bit integers.
struct Modulo32 {
    using V = uint32_t;
    static V from(int32_t x) { return static_cast<V>(x); }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
};

// l * r, where l.cols == r.rows. Each cell's products are added in order of
// the inner index, to a sum that starts at 0 (which matters to an
// arithmetic that rounds or stops at a bound).
template <class A>
MatrixValues<A> product(const MatrixValues<A>& l, const MatrixValues<A>& r) {
    using V = typename A::V;
    const auto rows = static_cast<std::size_t>(l.rows);
    const auto inner = static_cast<std::size_t>(l.cols);
    const auto n = static_cast<std::size_t>(r.cols);
    std::vector<V> p(rows * n, A::from(0));
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t k = 0; k < inner; ++k) {
            const V a = l.v[i * inner + k];
            for (std::size_t j = 0; j < n; ++j) p[i * n + j] = A::add(p[i * n + j], A::mul(a, r.v[k * n + j]));
        }
    }
    return MatrixValues<A>{.rows = l.rows, .cols = r.cols, .v = std::move(p)};
}

// sum + t, or sum - t when `subtract` (t - sum when `swapped` as well), in
// place; the two of the same shape.
template <class A>
void combineInto(MatrixValues<A>& sum, const MatrixValues<A>& t, bool subtract, bool swapped = false) {
    for (std::size_t k = 0; k < t.v.size(); ++k) {
        typename A::V& s = sum.v[k];
        s = !subtract ? A::add(s, t.v[k]) : (swapped ? A::sub(t.v[k], s) : A::sub(s, t.v[k]));
    }
}

}  // namespace genref::checker
