#include "checker/shrink/size_classes.h"

#include <numeric>

namespace genref::checker::shrinking {

namespace {

// The matrix cut to its first `rows` rows and `cols` columns, or, where
// `skipRow` (`skipCol`) is not negative, to all rows (columns) but that one.
MatrixText cut(const MatrixText& m, int32_t rows, int32_t cols, int32_t skipRow = -1, int32_t skipCol = -1) {
    MatrixText out = withHeader(m, rows, cols);
    const int32_t lastRow = skipRow < 0 ? rows : rows + 1;
    const int32_t lastCol = skipCol < 0 ? cols : cols + 1;
    for (int32_t i = 0; i < lastRow; ++i) {
        if (i == skipRow) continue;
        for (int32_t j = 0; j < lastCol; ++j) {
            if (j == skipCol) continue;
            out.values.push_back(m.values[static_cast<std::size_t>(int64_t{i} * m.cols.value + j)]);
        }
    }
    return out;
}

}  // namespace

int32_t slotValue(const ExpressionText& e, std::size_t slot) {
    const MatrixText& m = e.matrices[slot / 2];
    return slot % 2 == 0 ? m.rows.value : m.cols.value;
}

MatrixText withHeader(const MatrixText& m, int32_t rows, int32_t cols) {
    MatrixText out;
    out.rows = m.rows;
    out.cols = m.cols;
    out.rows.value = rows;
    out.rows.text = std::to_string(rows);
    out.cols.value = cols;
    out.cols.text = std::to_string(cols);
    return out;
}

Sizes sizesOf(const ExpressionText& e) {
    const std::size_t n = e.matrices.size();
    Sizes s;
    s.classes.parent.resize(2 * n);
    std::iota(s.classes.parent.begin(), s.classes.parent.end(), std::size_t{0});
    auto join = [&](std::size_t a, std::size_t b) {
        if (slotValue(e, a) == slotValue(e, b)) s.classes.join(a, b);
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (e.operators[i].op == '*') join(2 * i + 1, 2 * (i + 1));
    }
    const std::vector<TermRange> terms = termsOf(e);
    for (std::size_t t = 1; t < terms.size(); ++t) {
        join(2 * terms[0].first, 2 * terms[t].first);
        join(2 * terms[0].last + 1, 2 * terms[t].last + 1);
    }
    s.shrinkable.assign(2 * n, true);
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        const MatrixText& m = e.matrices[slot / 2];
        if (m.rows.value <= 0 || m.cols.value <= 0) s.shrinkable[s.classes.find(slot)] = false;
    }
    return s;
}

std::string cutSizes(const ExpressionText& e, const std::function<bool(std::size_t slot)>& inChange, int32_t to,
                     int32_t skip) {
    return renderWith(e, [&](std::size_t m, MatrixText& scratch) -> const MatrixText* {
        const MatrixText& old = e.matrices[m];
        const bool rowsChange = inChange(2 * m);
        const bool colsChange = inChange(2 * m + 1);
        if (!rowsChange && !colsChange) return nullptr;
        scratch = cut(old, rowsChange ? to : old.rows.value, colsChange ? to : old.cols.value, rowsChange ? skip : -1,
                      colsChange ? skip : -1);
        return &scratch;
    });
}

}  // namespace genref::checker::shrinking
