/*
 * Tests whether a crash that begins between two sizes of an input fits a matrix outgrowing the
 * stack, and words that as a hint. Each input is read for its shapes and operators alone, its
 * largest matrix or product result is found from them, and the two sizes in bytes are then held
 * against the stack's. An input that cannot be read whole, has a count below 1 or has a product
 * that does not fit gives no hint.
 */
#include "checker/judge/local_arrays.h"

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checker/input/reader.h"

namespace genref::checker {

namespace {

// The shapes of an input's matrices and the operators between them.
class ShapeTaker : public ReadingSink {
public:
    bool matrix(const MatrixAt& m) override {
        shapes.push_back(m.shape);
        return true;
    }
    bool op(const OperatorAt& o) override {
        operators.push_back(o.op);
        return true;
    }

    std::vector<Shape> shapes;
    std::vector<char> operators;
};

// The largest matrix a program works with on an input: the most values,
// and whether it is the result of a product.
struct Largest {
    int64_t rows = 0;
    int64_t cols = 0;
    bool product = false;
    int64_t cells() const { return rows * cols; }
};

// Of a whole input whose counts are positive and whose products fit.
std::optional<Largest> largestMatrix(std::string_view text) {
    ShapeTaker taker;
    if (readExpression(text, taker).ending != ReadEnding::Whole) return std::nullopt;
    Largest largest;
    const auto consider = [&largest](int64_t rows, int64_t cols, bool product) {
        if (rows < 1 || cols < 1) return false;
        // Strictly more, so the first of equals stays: in 2 x 2 times 2 x 2 the factor is named,
        // not the result.
        if (rows * cols > largest.cells()) largest = Largest{rows, cols, product};
        return true;
    };
    const std::vector<Shape>& s = taker.shapes;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!consider(s[i].rows, s[i].cols, false)) return std::nullopt;
        // A chain of products: the first's rows, each factor's columns.
        const int64_t rows = s[i].rows;
        int64_t cols = s[i].cols;
        // operators[i] stands between shapes i and i + 1. The loop moves the outer index on,
        // leaving it at the term's last factor, so the outer step lands on the next term.
        for (; i < taker.operators.size() && taker.operators[i] == '*'; ++i) {
            const Shape& next = s[i + 1];
            if (next.rows != cols || !consider(next.rows, next.cols, false)) return std::nullopt;
            cols = next.cols;
            consider(rows, cols, true);
        }
    }
    return largest;
}

// "8.0 MiB", "64 KiB", "100 bytes".
std::string size(uint64_t bytes) {
    char text[64];
    if (bytes >= (uint64_t{1} << 20)) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / static_cast<double>(1 << 20));
    } else if (bytes >= 1024) {
        std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

}  // namespace

uint64_t stackBytes() {
    rlimit limit{};
    // No limit becomes 0, for which localArrayCause gives no hint.
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return limit.rlim_cur;
}

std::optional<Hint> localArrayCause(std::string_view passing, std::string_view failing, uint64_t stack) {
    if (stack == 0) return std::nullopt;
    const std::optional<Largest> fails = largestMatrix(failing);
    const std::optional<Largest> passes = largestMatrix(passing);
    if (!fails || !passes) return std::nullopt;
    // 32-bit values are tried first. With a stack of 8388608 bytes, 1000 x 1000 takes 4000000
    // bytes that way, below the 7864320 needed; as 64-bit values it takes 8000000, which fits the
    // range.
    for (const uint64_t valueBytes : {4U, 8U}) {
        const uint64_t failingBytes = static_cast<uint64_t>(fails->cells()) * valueBytes;
        const uint64_t passingBytes = static_cast<uint64_t>(passes->cells()) * valueBytes;
        // A passing input whose matrix would already fill the stack contradicts the model for this
        // value size, so the next one is tried.
        if (failingBytes < stack / 16 * 15 || failingBytes > stack * 2 || passingBytes >= stack) continue;
        std::string seen = "the crash begins where ";
        seen += fails->product ? "a product's result" : "a matrix";
        seen += " of " + std::to_string(fails->rows) + " x " + std::to_string(fails->cols);
        seen += " takes " + size(failingBytes);
        seen += valueBytes == 4 ? " as 32-bit values" : " as 64-bit values";
        seen += ", about the whole stack (" + size(stack) + ")";
        std::string cause = fails->product ? "the result" : "the matrix";
        cause += " kept in a local array, on the stack, instead of allocated";
        return Hint{"local-array", seen, cause};
    }
    return std::nullopt;
}

}  // namespace genref::checker
