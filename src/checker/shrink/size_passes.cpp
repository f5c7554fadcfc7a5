// The passes on an input's sizes: each size class cut, one at a time or
// those of one count together, its rows or columns dropped anywhere, and a
// few matrices made anew in every small shape at once. All work on the
// input numbered, never parsed into text, so that a big input's sizes
// shrink within a small multiple of its own size.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>

#include "checker/shrink/numbered.h"
#include "checker/shrink/passes.h"
#include "checker/shrink/size_classes.h"

namespace genref::checker::shrinking {

namespace {

// Sizes up to this are also shrunk by dropping one row or column anywhere,
// not only the last ones.
constexpr int32_t kDropOneByOne = 16;

// Rows or columns dropped anywhere, in halves, quarters and so on, at most
// this many spans a level (the finer levels come as the count gets small).
// A fault that one late row shows lets one half go at every step; one that
// needs every row costs a dozen tries or so.
constexpr std::size_t kDropsPerLevel = 8;

// A shrinkable class's root slot and count.
struct SizeClass {
    std::size_t root;
    int32_t count;
};

// Every class that can shrink, of a count of 2 or more, in the order of its
// root slot.
std::vector<SizeClass> classesOf(const std::vector<Shape>& shapes, Sizes& sizes) {
    std::vector<SizeClass> out;
    for (std::size_t slot = 0; slot < 2 * shapes.size(); ++slot) {
        if (sizes.classes.find(slot) == slot && sizes.shrinkable[slot] && slotValue(shapes, slot) >= 2) {
            out.push_back({slot, slotValue(shapes, slot)});
        }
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

// Matrix m made anew as rows x cols: its values in order, as far as they
// go, then zeros.
void appendReshaped(std::string& out, const Numbered& x, std::size_t m, int32_t rows, int32_t cols) {
    const NumberedMatrix& old = x.matrices[m];
    appendHeader(out, x, m, rows, cols);
    const auto count = static_cast<std::size_t>(int64_t{rows} * cols);
    for (std::size_t k = 0; k < count; ++k) {
        if (k < old.ends.size()) {
            out += x.part(old.value(k));
        } else {
            out += " 0";
        }
    }
}

}  // namespace

Candidates shrinkSizes(const std::string& input) {
    auto x = std::make_shared<Numbered>(numberedOf(input));
    auto shapes = std::make_shared<std::vector<Shape>>(x->shapes());
    Sizes sizes = sizesOf(*x);
    const std::vector<SizeClass> classes = classesOf(*shapes, sizes);
    // A change of one class, or (root kEveryClass) of every class whose
    // count is `from`: a program that links sizes otherwise than the
    // reference (a sum read before a product, say) may need them to shrink
    // together.
    constexpr std::size_t kEveryClass = SIZE_MAX;
    struct Change {
        std::size_t root;
        int32_t from;
        Drop drop;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    auto add = [&](std::size_t root, int32_t v) {
        std::vector<int32_t> targets = {1, v / 2, v - 1};
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        for (int32_t to : targets) {
            if (to >= 1 && to < v) changes->push_back({root, v, Drop{to, v - to}});
        }
        if (v <= kDropOneByOne) {
            for (int32_t skip = 0; skip + 1 < v; ++skip) changes->push_back({root, v, Drop{skip, 1}});
        }
    };
    std::map<int32_t, int> classesOfValue;
    for (const SizeClass& c : classes) ++classesOfValue[c.count];
    for (const auto& [v, count] : classesOfValue) {
        if (count > 1) add(kEveryClass, v);
    }
    for (const SizeClass& c : classes) add(c.root, c.count);
    auto roots = std::make_shared<SizeClasses>(std::move(sizes.classes));
    auto shrinking = std::make_shared<std::vector<bool>>(std::move(sizes.shrinkable));
    Candidates s;
    s.count = changes->size();
    s.make = [x, shapes, roots, changes, shrinking](std::size_t i) -> std::optional<std::string> {
        const Change c = (*changes)[i];
        auto inChange = [&](std::size_t slot) {
            const std::size_t root = roots->find(slot);
            if (c.root != kEveryClass) return root == c.root;
            return (*shrinking)[root] && slotValue(*shapes, slot) == c.from;
        };
        return cutSizes(*x, inChange, c.drop);
    };
    return s;
}

Candidates dropRowsAndColumns(const std::string& input) {
    auto x = std::make_shared<Numbered>(numberedOf(input));
    Sizes sizes = sizesOf(*x);
    struct Change {
        std::size_t root;
        Drop drop;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    for (const SizeClass& c : classesOf(x->shapes(), sizes)) {
        for (const auto& [start, length] : chunks(static_cast<std::size_t>(c.count), kDropsPerLevel)) {
            changes->push_back({c.root, Drop{static_cast<int32_t>(start), static_cast<int32_t>(length)}});
        }
    }
    auto roots = std::make_shared<SizeClasses>(std::move(sizes.classes));
    Candidates s;
    s.count = changes->size();
    s.make = [x, roots, changes](std::size_t i) -> std::optional<std::string> {
        const Change c = (*changes)[i];
        return cutSizes(
            *x, [&](std::size_t slot) { return roots->find(slot) == c.root; }, c.drop);
    };
    return s;
}

Candidates reshapeAll(const std::string& input) {
    auto x = std::make_shared<Numbered>(numberedOf(input));
    const std::size_t n = x->matrices.size();
    Candidates s;
    if (n == 0 || n > kReshapeMatrices) return s;
    for (const NumberedMatrix& m : x->matrices) {
        if (m.shape.rows <= 0 || m.shape.cols <= 0) return s;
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
    s.make = [x, order, shapeOf](std::size_t i) -> std::optional<std::string> {
        const std::size_t combination = (*order)[i];
        return renderNumbered(*x, [&](std::size_t m, std::string& out) {
            const Shape old = x->matrices[m].shape;
            const auto [rows, cols] = shapeOf(combination, m);
            if (rows == old.rows && cols == old.cols) return false;
            appendReshaped(out, *x, m, rows, cols);
            return true;
        });
    };
    return s;
}

}  // namespace genref::checker::shrinking
