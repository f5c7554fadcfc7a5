/*
 * Evaluates sums, differences and products of matrices by recursive descent over a string. A sum
 * reads one term, hands any '*' chain to the product routine, recurses for the rest of the input
 * and adds on the way back. Both share one read position, so the order of calls decides what each
 * of them reads. Bad input travels up as -1, while impossible or too large dimensions throw past
 * the whole recursion to the entry point, which turns either into a status and message.
 */
#include "model.h"

#include <vector>

namespace model {

namespace {

struct Fatal {
    const char* op;
    int line;
};

// Elements are unsigned so that arithmetic wraps modulo 2^32, where signed overflow would be
// undefined; printing casts them back to signed.
struct Mat {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint32_t> v;  // |rows| * |cols| elements when the counts share a sign, else none
};

// Widened before multiplying, as 65536 x 65536 does not fit in 32 bits. Two negative counts give a
// positive one: -2 x -3 is 6 elements.
int64_t elementCount(int32_t rows, int32_t cols) { return static_cast<int64_t>(rows) * cols; }

class Input {
public:
    explicit Input(std::string_view text) : text_(text) {}

    // "%d": white space, an optional sign, at least one digit; the value must
    // fit in 32 bits.
    bool readInt(int32_t* out) {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
        bool negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) negative = text_[pos_++] == '-';
        if (pos_ == text_.size() || !isDigit(text_[pos_])) return false;
        int64_t value = 0;
        while (pos_ < text_.size() && isDigit(text_[pos_])) {
            value = value * 10 + (text_[pos_++] - '0');
            // Checked at each digit, so a long number cannot overflow the 64-bit value. The bound
            // is one above the largest positive result to let -2147483648 through; +2147483648 is
            // refused after the sign is applied.
            if (value > 2147483648LL) return false;
        }
        if (negative) value = -value;
        if (value > 2147483647LL) return false;
        *out = static_cast<int32_t>(value);
        return true;
    }

    // The operator after a matrix: '+', '-', '*', -2 at the end, -1 for anything else.
    int scan() {
        // Only spaces and newlines are skipped here, so a tab that is accepted before a number
        // makes the operator invalid.
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == ' ' || c == '\n') continue;
            if (c == '+' || c == '-' || c == '*') return c;
            return -1;
        }
        return -2;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    std::string_view text_;
    std::size_t pos_ = 0;
};

class Evaluator {
public:
    Evaluator(std::string_view text, uint64_t limit) : in_(text), limit_(limit) {}

    // `pending` is the operator between `previous` and the term about to be read, or 0 for the
    // first term, when `previous` is null and is not touched.
    int evalSum(const Mat* previous, int pending, Mat* out) {
        if (pending == -2) {
            *out = *previous;  // the copy of the last term
            return 0;
        }
        Mat term;
        if (!load(&term)) return -1;
        int code = in_.scan();
        if (code == -1) return -1;
        if (code == '*') {
            Mat product;
            // Consumes the whole chain of factors and returns what follows it, so `code` is then
            // '+', '-', or -2 at the end.
            code = evalProduct(term, &product);
            if (code == -1) return -1;
            term = std::move(product);
        }
        // The sum is grouped from the right, so a subtracted term is negated before the recursion
        // sees it. For 10 - 3 + 2 the 3 becomes -3, the rest is -3 + 2 = -1, and 10 + -1 = 9.
        if (pending == '-') {
            for (uint32_t& x : term.v) x = 0u - x;
            pending = '+';
        }
        Mat rest;
        if (evalSum(&term, code, &rest) != 0) return -1;
        if (pending == 0) {
            *out = std::move(rest);
            return 0;
        }
        // Compared only after the rest has been evaluated, so a Fatal thrown by a later term takes
        // precedence over a mismatch here.
        if (previous->rows != rest.rows || previous->cols != rest.cols) return -1;
        init(previous->rows, previous->cols, out);
        for (std::size_t i = 0; i < out->v.size(); ++i) out->v[i] = previous->v[i] + rest.v[i];
        return 0;
    }

private:
    // Element (row, col) of a matrix of `width` columns, stored row by row.
    static std::size_t at(int64_t row, int64_t width, int64_t col) {
        return static_cast<std::size_t>(row * width + col);
    }

    // Groups from the left: the product so far becomes `left` of the next call. Returns the code
    // that follows the last factor, or -1 on bad input.
    int evalProduct(const Mat& left, Mat* out) {
        Mat factor;
        if (!load(&factor)) return -1;
        if (left.cols != factor.rows) return -1;
        init(left.rows, factor.cols, out);
        if (left.rows >= 1 && factor.cols >= 1) {
            for (int64_t i = 0; i < left.rows; ++i) {
                for (int64_t j = 0; j < factor.cols; ++j) {
                    uint32_t sum = 0;
                    // With no inner elements the sum stays 0: 2 x 0 times 0 x 3 gives a 2 x 3
                    // matrix of zeros.
                    for (int64_t k = 0; k < left.cols; ++k)
                        sum += left.v[at(i, left.cols, k)] * factor.v[at(k, factor.cols, j)];
                    out->v[at(i, factor.cols, j)] = sum;
                }
            }
        }
        const int code = in_.scan();
        if (code == '*') {
            // A separate result is needed because the call reads *out as its left factor while
            // writing the new product.
            Mat next;
            const int inner = evalProduct(*out, &next);
            if (inner == -1) return -1;
            *out = std::move(next);
            return inner;
        }
        return code;
    }

    bool load(Mat* m) {
        int32_t rows = 0;
        int32_t cols = 0;
        if (!in_.readInt(&rows) || !in_.readInt(&cols)) return false;
        // Thrown before any element is read, so opposite signs win over missing or malformed
        // elements. A zero beside a negative count passes.
        if ((rows < 0 && cols > 0) || (rows > 0 && cols < 0)) throw Fatal{"matLoad", 168};
        m->rows = rows;
        m->cols = cols;
        const int64_t count = elementCount(rows, cols);
        // Appending as values arrive ties memory to the text's length: a huge header without
        // elements fails at the first missing one.
        for (int64_t i = 0; i < count; ++i) {
            int32_t value = 0;
            if (!in_.readInt(&value)) return false;
            m->v.push_back(static_cast<uint32_t>(value));
        }
        return true;
    }

    // Elements start as 0: a product's are all written unless it has none to
    // compute, and then 0 is what they must be.
    void init(int32_t rows, int32_t cols, Mat* m) {
        if ((rows < 0 && cols > 0) || (rows > 0 && cols < 0)) throw Fatal{"matInit", 149};
        const int64_t count = elementCount(rows, cols);
        // Dividing the limit avoids a product that could wrap, since a count of 2^62 times 4 bytes
        // is 2^64. A limit of 64 bytes allows 16 elements.
        if (count > 0 && static_cast<uint64_t>(count) > limit_ / 4) throw Fatal{"matInit", 149};
        m->rows = rows;
        m->cols = cols;
        m->v.assign(count > 0 ? static_cast<std::size_t>(count) : 0, 0u);
    }

    Input in_;
    uint64_t limit_;
};

std::string print(const Mat& m, uint64_t limit) {
    std::string text = std::to_string(m.rows) + " " + std::to_string(m.cols) + "\n";
    if (m.rows < 1) return text;
    if (m.cols < 1) {
        const uint64_t rows = static_cast<uint64_t>(m.rows);
        // Capped before appending, so a huge row count never builds more than the limit plus the
        // header.
        text.append(static_cast<std::size_t>(rows < limit ? rows : limit), '\n');
        if (text.size() > limit) text.resize(static_cast<std::size_t>(limit));
        return text;
    }
    // The limit is tested between rows, so the text may overshoot by part of a row until the final
    // cut.
    for (int64_t i = 0; i < m.rows && text.size() < limit; ++i) {
        for (int64_t j = 0; j < m.cols; ++j) {
            if (j) text += ' ';
            text += std::to_string(static_cast<int32_t>(m.v[static_cast<std::size_t>(i * m.cols + j)]));
        }
        text += '\n';
    }
    if (text.size() > limit) text.resize(static_cast<std::size_t>(limit));
    return text;
}

}  // namespace

// Gives status 0 with the printed matrix, 100 for bad input or 255 for a Fatal; `outputLimit` cuts
// only `out`, not `err`.
Result evaluate(std::string_view input, uint64_t allocLimit, uint64_t outputLimit) {
    Result result;
    Evaluator evaluator(input, allocLimit);
    try {
        Mat value;
        if (evaluator.evalSum(nullptr, 0, &value) != 0) {
            result.status = 100;
            result.err = "Error: Chybny vstup!\n";
            return result;
        }
        result.out = print(value, outputLimit);
    } catch (const Fatal& fatal) {
        result = Result{};
        result.status = 255;
        result.err = std::string("ERROR: malloc fail: ") + fatal.op + "() line " + std::to_string(fatal.line) +
                     " in qelmora5-hw05-genref\n";
    }
    return result;
}

}  // namespace model
