/*
 * Turns an input into counts to bisect, each paired with a function that writes the input cut to k
 * of that count. Chain measures keep whole matrices at one end through keepOnly; size measures
 * hand one size class to cutSizes. The functions share ownership of the parsed input, so they
 * outlive the call that made them, and each cut starts from that same parse, not from an earlier
 * cut.
 */
#include "checker/shrink/measures.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "checker/input/expression.h"
#include "checker/shrink/numbered.h"
#include "checker/shrink/outline.h"
#include "checker/shrink/size_classes.h"

namespace genref::checker::shrinking {

namespace {

Measure chainOf(const std::string& input, bool fromEnd) {
    auto x = std::make_shared<Outlined>(input);
    const bool product = x->terms.size() == 1;
    Measure m;
    m.count = static_cast<int64_t>(product ? x->outline.matrices.size() : x->terms.size());
    m.cut = [x, product, fromEnd, count = static_cast<std::size_t>(m.count)](int64_t k) -> std::optional<std::string> {
        const auto n = static_cast<std::size_t>(k);
        const std::size_t matrices = x->outline.matrices.size();
        std::size_t begin = 0;
        std::size_t end = matrices;
        // Ranges are in matrices and `last` is inclusive. For A*B + C, the first 1 term gives [0,
        // 2) and the last 1 gives [2, 3). A k of 0 would index before the first term.
        if (!fromEnd) end = product ? n : x->terms[n - 1].last + 1;
        if (fromEnd) begin = product ? count - n : x->terms[count - n].first;
        std::vector<bool> keep(matrices, false);
        std::fill(keep.begin() + static_cast<std::ptrdiff_t>(begin), keep.begin() + static_cast<std::ptrdiff_t>(end),
                  true);
        return keepOnly(*x, keep);
    };
    return m;
}

std::vector<Measure> sizeMeasuresOf(const std::string& input) {
    auto x = std::make_shared<Numbered>(numberedOf(input));
    const std::vector<Shape> shapes = x->shapes();
    Sizes sizes = sizesOf(*x);
    auto roots = std::make_shared<std::vector<std::size_t>>(2 * shapes.size());
    for (std::size_t slot = 0; slot < roots->size(); ++slot) (*roots)[slot] = sizes.classes.find(slot);
    std::vector<Measure> out;
    for (std::size_t slot = 0; slot < roots->size(); ++slot) {
        // A class is listed once, at the slot that is its own root. A count of 1 leaves no k with
        // 0 < k < count.
        if ((*roots)[slot] != slot || !sizes.shrinkable[slot] || slotValue(shapes, slot) < 2) continue;
        Measure m;
        m.count = slotValue(shapes, slot);
        m.cut = [x, roots, slot, count = m.count](int64_t k) -> std::optional<std::string> {
            // With a count of 10 and k = 4 this is Drop{4, 6}, applied to every slot of the class.
            return cutSizes(
                *x, [&](std::size_t other) { return (*roots)[other] == slot; },
                Drop{static_cast<int32_t>(k), static_cast<int32_t>(count - k)});
        };
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

std::optional<Measure> chainMeasure(const std::string& input, std::size_t i) {
    if (i > 1) return std::nullopt;
    return chainOf(input, i == 1);
}

std::optional<Measure> sizeMeasure(const std::string& input, std::size_t i) {
    std::vector<Measure> all = sizeMeasuresOf(input);
    if (i >= all.size()) return std::nullopt;
    return std::move(all[i]);
}

}  // namespace genref::checker::shrinking
