// The passes on an input's sizes: each size class cut, one at a time or
// those of one count together, and a few matrices made anew in every small
// shape at once.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>

#include "checker/input/expression.h"
#include "checker/shrink/passes.h"
#include "checker/shrink/size_classes.h"

namespace genref::checker::shrinking {

namespace {

// Sizes up to this are also shrunk by dropping one row or column anywhere,
// not only the last ones.
constexpr int32_t kDropOneByOne = 16;

// The matrix made anew as rows x cols: its values in order, as far as they
// go, then zeros.
MatrixText reshaped(const MatrixText& m, int32_t rows, int32_t cols) {
    MatrixText out = withHeader(m, rows, cols);
    const auto count = static_cast<std::size_t>(int64_t{rows} * cols);
    for (std::size_t k = 0; k < count; ++k) {
        out.values.push_back(k < m.values.size() ? m.values[k] : NumberText{.gap = " ", .text = "0", .value = 0});
    }
    return out;
}

// Every matrix made anew in small shapes at once, fewest elements first: a
// fault may hang on how sizes relate otherwise than the reference's rules
// say (a sum of two matrices of equal element counts, say), and shrinking one
// size class at a time cannot keep that. Only for a few matrices, all of
// positive counts.
constexpr std::size_t kReshapeMatrices = 3;
constexpr int32_t kReshapeSide = 3;

}  // namespace

Candidates shrinkSizes(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    const std::size_t n = e->matrices.size();
    Sizes sizes = sizesOf(*e);
    auto classes = std::make_shared<SizeClasses>(std::move(sizes.classes));
    std::vector<bool> shrinkable = std::move(sizes.shrinkable);
    // A change of one class, or (root kEveryClass) of every class whose
    // count is `from`: a program that links sizes otherwise than the
    // reference (a sum read before a product, say) may need them to shrink
    // together.
    constexpr std::size_t kEveryClass = SIZE_MAX;
    struct Change {
        std::size_t root;
        int32_t from;
        int32_t to;
        int32_t skip;  // the row or column dropped, or -1 to keep the first `to`
    };
    auto targetsOf = [](int32_t v) {
        std::vector<int32_t> targets = {1, v / 2, v - 1};
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        return targets;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    auto add = [&](std::size_t root, int32_t v) {
        for (int32_t to : targetsOf(v)) {
            if (to >= 1 && to < v) changes->push_back({root, v, to, -1});
        }
        if (v <= kDropOneByOne) {
            for (int32_t skip = 0; skip + 1 < v; ++skip) changes->push_back({root, v, v - 1, skip});
        }
    };
    std::map<int32_t, int> classesOfValue;
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        if (classes->find(slot) == slot && shrinkable[slot] && slotValue(*e, slot) >= 2)
            ++classesOfValue[slotValue(*e, slot)];
    }
    for (const auto& [v, count] : classesOfValue) {
        if (count > 1) add(kEveryClass, v);
    }
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        if (classes->find(slot) == slot && shrinkable[slot] && slotValue(*e, slot) >= 2) add(slot, slotValue(*e, slot));
    }
    auto shrinking = std::make_shared<std::vector<bool>>(std::move(shrinkable));
    Candidates s;
    s.count = changes->size();
    s.make = [e, classes, changes, shrinking](std::size_t i) -> std::optional<std::string> {
        const Change c = (*changes)[i];
        auto inChange = [&](std::size_t slot) {
            const std::size_t root = classes->find(slot);
            if (c.root != kEveryClass) return root == c.root;
            return (*shrinking)[root] && slotValue(*e, slot) == c.from;
        };
        return cutSizes(*e, inChange, c.to, c.skip);
    };
    return s;
}

Candidates reshapeAll(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    const std::size_t n = e->matrices.size();
    Candidates s;
    if (n == 0 || n > kReshapeMatrices) return s;
    for (const MatrixText& m : e->matrices) {
        if (m.rows.value <= 0 || m.cols.value <= 0) return s;
    }
    constexpr auto kShapes = static_cast<std::size_t>(kReshapeSide) * static_cast<std::size_t>(kReshapeSide);
    // A combination: digit k in base kShapes is matrix k's shape.
    auto shapeOf = [](std::size_t combination, std::size_t k) {
        for (std::size_t i = 0; i < k; ++i) combination /= kShapes;
        const auto d = static_cast<int32_t>(combination % kShapes);
        return std::pair<int32_t, int32_t>{d / kReshapeSide + 1, d % kReshapeSide + 1};
    };
    std::size_t combinations = 1;
    for (std::size_t k = 0; k < n; ++k) combinations *= kShapes;
    auto order = std::make_shared<std::vector<std::size_t>>(combinations);
    std::iota(order->begin(), order->end(), std::size_t{0});
    auto elements = [&](std::size_t combination) {
        int32_t sum = 0;
        for (std::size_t k = 0; k < n; ++k) sum += shapeOf(combination, k).first * shapeOf(combination, k).second;
        return sum;
    };
    std::stable_sort(order->begin(), order->end(),
                     [&](std::size_t a, std::size_t b) { return elements(a) < elements(b); });
    s.count = combinations;
    s.make = [e, order, shapeOf](std::size_t i) -> std::optional<std::string> {
        const std::size_t combination = (*order)[i];
        return renderWith(*e, [&](std::size_t m, MatrixText& scratch) -> const MatrixText* {
            const MatrixText& old = e->matrices[m];
            const auto [rows, cols] = shapeOf(combination, m);
            if (rows == old.rows.value && cols == old.cols.value) return nullptr;
            scratch = reshaped(old, rows, cols);
            return &scratch;
        });
    };
    return s;
}

}  // namespace genref::checker::shrinking
