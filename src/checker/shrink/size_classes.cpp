/*
 * Links row and column counts with a union-find and rewrites a numbered expression with part of
 * some counts cut away. The slots joined by sizesOf let a caller pick one root and have cutSizes
 * cut every slot under it by the same span, so counts that agreed still agree.
 */
#include "checker/shrink/size_classes.h"

#include <numeric>

#include "checker/input/expression.h"

namespace genref::checker::shrinking {

int32_t slotValue(const std::vector<Shape>& shapes, std::size_t slot) {
    const Shape& s = shapes[slot / 2];
    return slot % 2 == 0 ? s.rows : s.cols;
}

Sizes sizesOf(const Numbered& x) {
    const std::vector<Shape> shapes = x.shapes();
    const std::size_t n = shapes.size();
    Sizes s;
    s.classes.parent.resize(2 * n);
    std::iota(s.classes.parent.begin(), s.classes.parent.end(), std::size_t{0});
    auto join = [&](std::size_t a, std::size_t b) {
        if (slotValue(shapes, a) == slotValue(shapes, b)) s.classes.join(a, b);
    };
    // For 2x3 * 3x4, slots 1 and 2 join, both being 3.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (x.op(i) == '*') join(2 * i + 1, 2 * (i + 1));
    }
    const std::vector<TermRange> terms = termsOf(n, [&x](std::size_t i) { return x.op(i); });
    // Later terms are compared with the first alone: of row counts 2, 3, 3, the two 3s stay in
    // separate classes.
    for (std::size_t t = 1; t < terms.size(); ++t) {
        join(2 * terms[0].first, 2 * terms[t].first);
        join(2 * terms[0].last + 1, 2 * terms[t].last + 1);
    }
    // Flags are set after all joins, since a later join could move a root.
    s.shrinkable.assign(2 * n, true);
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        const Shape& m = shapes[slot / 2];
        if (m.rows <= 0 || m.cols <= 0) s.shrinkable[s.classes.find(slot)] = false;
    }
    return s;
}

std::string cutSizes(const Numbered& x, const std::function<bool(std::size_t slot)>& inChange, Drop drop) {
    const auto dropped = [drop](bool change, int32_t i) {
        return change && i >= drop.first && i - drop.first < drop.count;
    };
    return renderNumbered(x, [&](std::size_t m, std::string& out) {
        const bool rowsChange = inChange(2 * m);
        const bool colsChange = inChange(2 * m + 1);
        if (!rowsChange && !colsChange) return false;
        const NumberedMatrix& old = x.matrices[m];
        const Shape s = old.shape;
        // The span must lie within the old count, or header and values disagree: Drop{1, 2} on 3
        // columns writes 1 and keeps column 0.
        appendHeader(out, x, m, rowsChange ? s.rows - drop.count : s.rows, colsChange ? s.cols - drop.count : s.cols);
        for (int32_t i = 0; i < s.rows; ++i) {
            if (dropped(rowsChange, i)) continue;
            for (int32_t j = 0; j < s.cols; ++j) {
                if (!dropped(colsChange, j))
                    out += x.part(old.value(static_cast<std::size_t>(int64_t{i} * s.cols + j)));
            }
        }
        return true;
    });
}

}  // namespace genref::checker::shrinking
