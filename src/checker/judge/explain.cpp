#include "checker/judge/explain.h"

#include <cstdio>
#include <optional>

#include "checker/input/expression.h"
#include "checker/judge/diff.h"

namespace genref::checker {

namespace {

struct Position {
    uint64_t line = 1;
    uint64_t column = 1;  // in bytes, from 1
};

Position positionOf(std::string_view text, uint64_t offset) {
    Position p;
    const uint64_t end = offset < text.size() ? offset : text.size();
    for (uint64_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

// The name of a byte for a message: "a tab", "the letter 'x'", "'+'", "the
// byte 0xff", ...
std::string nameOfByte(unsigned char c) {
    switch (c) {
        case ' ': return "a blank";
        case '\t': return "a tab";
        case '\n': return "a newline";
        case '\v': return "a vertical tab";
        case '\f': return "a form feed";
        case '\r': return "a carriage return";
        case '\0': return "a NUL byte";
        default: break;
    }
    char text[32];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        std::snprintf(text, sizeof text, "the letter '%c'", c);
    } else if (c >= '0' && c <= '9') {
        std::snprintf(text, sizeof text, "the digit '%c'", c);
    } else if (c > ' ' && c < 127) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else {
        std::snprintf(text, sizeof text, "the byte 0x%02x", c);
    }
    return text;
}

std::string where(std::string_view text, uint64_t offset) {
    const Position p = positionOf(text, offset);
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

std::string lineOf(std::string_view text, uint64_t offset) {
    return "line " + std::to_string(positionOf(text, offset).line);
}

std::string shape(int32_t rows, int32_t cols) { return std::to_string(rows) + " x " + std::to_string(cols); }

// Where an input that ends too early ends, for a message: the line of its
// last byte that is not white space.
uint64_t lastContent(std::string_view text, uint64_t end) {
    while (end > 0 && isFormatSpace(text[end - 1])) --end;
    return end == 0 ? 0 : end - 1;
}

struct Shape {
    int32_t rows = 0;
    int32_t cols = 0;
};

// Reads the input the way the solver does: a matrix, the operator scan, the
// products at once, the sizes of the terms compared as each term ends (the
// first misfit is the fault, though the solver reports it only at the end).
class FaultReader {
public:
    explicit FaultReader(std::string_view text) : text_(text) {}

    // Whether every count read was at least 1 and every number in range.
    bool withinRules() const { return withinRules_; }
    bool endsWithAllocationReport() const { return allocationReport_; }

    Reading read() {
        std::optional<Shape> sum;
        char pending = 0;  // the operator before the current term, 0 for the first
        for (;;) {
            const uint64_t termStart = firstNonSpace(pos_);
            ++term_;
            factor_ = 0;
            Shape left;
            if (!readMatrix(&left, pending)) return fault_;
            char op = 0;
            if (!scanOperator(left, &op)) return fault_;
            while (op == '*') {
                Shape right;
                if (!readMatrix(&right, '*')) return fault_;
                if (right.rows != left.cols) {
                    fail(Fault::ProductMisfit, pos_,
                         where(text_, matrixStart_) + ": a " + shape(left.rows, left.cols) + " matrix times a " +
                             shape(right.rows, right.cols) + " matrix, in term " + std::to_string(term_) + " (" +
                             counted(left.cols, "column", "columns") + " against " +
                             counted(right.rows, "row", "rows") + "; a product needs them equal)");
                    return fault_;
                }
                left = Shape{left.rows, right.cols};
                if (!scanOperator(right, &op)) return fault_;
            }
            if (!sum) {
                sum = left;
            } else if (!misfit_ && (left.rows != sum->rows || left.cols != sum->cols)) {
                misfit_ = Reading{Fault::SumMisfit, pos_,
                                  "term " + std::to_string(term_) + " (" + lineOf(text_, termStart) + "): a " +
                                      shape(left.rows, left.cols) + " matrix " +
                                      (pending == '-' ? "subtracted from" : "added to") + " a " +
                                      shape(sum->rows, sum->cols) + " sum (a sum needs equal sizes)"};
            }
            if (op == 0) return misfit_ ? *misfit_ : Reading{};
            pending = op;
        }
    }

private:
    uint64_t firstNonSpace(uint64_t p) const {
        while (p < text_.size() && isFormatSpace(text_[p])) ++p;
        return p;
    }

    void fail(Fault fault, uint64_t at, std::string reason) {
        // A misfit found earlier in a sum comes first in reading order.
        fault_ = misfit_ ? *misfit_ : Reading{fault, at, std::move(reason)};
    }

    std::string matrixName() const {
        std::string name = "matrix " + std::to_string(matrixNumber_);
        if (term_ > 1 || factor_ > 1)
            name += " (term " + std::to_string(term_) + ", factor " + std::to_string(factor_) + ")";
        return name;
    }

    // What stands at p where a number was expected, and why it is none.
    std::string notANumber(uint64_t p) const {
        const unsigned char c = static_cast<unsigned char>(text_[p]);
        if (c == '+' || c == '-') {
            if (p + 1 < text_.size() && isDecimalDigit(text_[p + 1])) return "a number outside the 32-bit range";
            std::string sign = "'";
            sign += static_cast<char>(c);
            sign += "' with no digit after it";
            return sign;
        }
        if (isDecimalDigit(static_cast<char>(c))) return "a number outside the 32-bit range";
        return nameOfByte(c);
    }

    bool outOfRange(uint64_t p) const {
        const std::size_t digits = text_[p] == '+' || text_[p] == '-' ? p + 1 : p;
        return digits < text_.size() && isDecimalDigit(text_[digits]);
    }

    enum class Count { Rows, Cols };

    // A row or column count; the words for a failure are made only then.
    bool readCount(int32_t* value, Count which, char before) {
        const uint64_t p = firstNonSpace(pos_);
        const auto what = [&] {
            return std::string(which == Count::Rows ? "the row count of " : "the column count of ") + matrixName();
        };
        if (p == text_.size()) {
            std::string reason;
            if (which == Count::Rows) {
                if (matrixNumber_ == 1) {
                    reason = p == 0 ? "the input is empty: there is no matrix"
                                    : "the input holds only white space: there is no matrix";
                } else {
                    reason = lineOf(text_, lastContent(text_, p)) + ": the input ends after the operator '";
                    reason += before;
                    reason += "', where a matrix should follow";
                }
            } else {
                reason = lineOf(text_, lastContent(text_, p)) + ": the input ends where " + what() + " should stand";
            }
            fail(Fault::Matrix, p, reason);
            return false;
        }
        const std::size_t end = readNumberAt(text_, p, value);
        if (end == p) {
            if (outOfRange(p)) withinRules_ = false;
            std::string reason = where(text_, p) + ": " + notANumber(p) + " where " + what() + " should stand";
            if (which == Count::Rows && matrixNumber_ > 1 && (text_[p] == '+' || text_[p] == '-' || text_[p] == '*') &&
                !(p + 1 < text_.size() && isDecimalDigit(text_[p + 1]))) {
                reason += " (two operators in a row?)";
            }
            fail(Fault::Matrix, p, reason);
            return false;
        }
        pos_ = end;
        return true;
    }

    // One matrix by the "%d" rules; `before` is the operator before it (0
    // for the first).
    bool readMatrix(Shape* s, char before) {
        ++matrixNumber_;
        ++factor_;
        matrixStart_ = firstNonSpace(pos_);
        if (!readCount(&s->rows, Count::Rows, before)) return false;
        if (s->rows < 1) withinRules_ = false;
        if (!readCount(&s->cols, Count::Cols, before)) return false;
        if (s->cols < 1) withinRules_ = false;
        if ((s->rows < 0) != (s->cols < 0) && s->rows != 0 && s->cols != 0) {
            fault_ = Reading{};  // the reference ends with its allocation report here
            allocationReport_ = true;
            return false;
        }
        const int64_t count = valueCount(s->rows, s->cols);
        for (int64_t k = 0; k < count; ++k) {
            int32_t value = 0;
            const uint64_t p = firstNonSpace(pos_);
            if (p == text_.size()) {
                fail(Fault::Matrix, p,
                     lineOf(text_, lastContent(text_, p)) + ": the input ends inside the values of the " +
                         shape(s->rows, s->cols) + " " + matrixName() + " (" + std::to_string(k) + " of " +
                         std::to_string(count) + " read)");
                return false;
            }
            const std::size_t end = readNumberAt(text_, p, &value);
            if (end == p) {
                if (outOfRange(p)) withinRules_ = false;
                fail(Fault::Matrix, p,
                     where(text_, p) + ": " + notANumber(p) + " where value " + std::to_string(k + 1) + " of the " +
                         shape(s->rows, s->cols) + " " + matrixName() + " should stand (" + std::to_string(k) + " of " +
                         std::to_string(count) + " read)");
                return false;
            }
            pos_ = end;
        }
        return true;
    }

    // After a matrix: blanks and newlines, then an operator or the end.
    bool scanOperator(const Shape& after, char* op) {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n')) ++pos_;
        if (pos_ == text_.size()) {
            *op = 0;
            return true;
        }
        const char c = text_[pos_];
        if (c == '+' || c == '-' || c == '*') {
            *op = c;
            ++pos_;
            return true;
        }
        const uint64_t at = pos_;
        const std::string matrix = "the " + shape(after.rows, after.cols) + " matrix";
        std::string reason;
        if (isFormatSpace(c)) {
            const uint64_t next = firstNonSpace(at);
            std::string between;
            if (next == text_.size()) {
                between = " between the last matrix and the end of the input";
            } else if (text_[next] == '+' || text_[next] == '-' || text_[next] == '*') {
                between = " between a matrix and the operator after it";
            } else {
                between = " after " + matrix;
            }
            reason = where(text_, at) + ": " + nameOfByte(static_cast<unsigned char>(c)) + between +
                     " (only blanks and newlines may stand there)";
            if (c == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') reason += "; the lines end in CRLF";
        } else if (isDecimalDigit(c)) {
            reason = where(text_, at) + ": a number after the complete " + shape(after.rows, after.cols) +
                     " matrix: a value too many, or an operator missing";
        } else {
            reason = where(text_, at) + ": " + nameOfByte(static_cast<unsigned char>(c)) + " after " + matrix +
                     ", where only an operator or the end of the input may follow";
        }
        fail(Fault::AfterMatrix, at, reason);
        return false;
    }

    std::string_view text_;
    uint64_t pos_ = 0;
    int64_t matrixNumber_ = 0;
    int64_t term_ = 0;
    int64_t factor_ = 0;
    uint64_t matrixStart_ = 0;
    std::optional<Reading> misfit_;
    Reading fault_;
    bool withinRules_ = true;
    bool allocationReport_ = false;
};

}  // namespace

Reading readForFaults(std::string_view text) {
    FaultReader reader(text);
    Reading r = reader.read();
    r.withinRules = reader.withinRules();
    r.allocationReport = reader.endsWithAllocationReport();
    return r;
}

bool withinHomeworkRules(std::string_view text) { return readForFaults(text).withinRules; }

std::string explainRejection(std::string_view text, const Diagnosis& diagnosis) {
    const Reading r = readForFaults(text);
    if (r.fault == diagnosis.fault && diagnosis.fault != Fault::None) return r.reason;
    const std::string at = where(text, diagnosis.at);
    switch (diagnosis.fault) {
        case Fault::None: return "the input is bad";
        case Fault::Matrix: return at + ": no matrix can be read here";
        case Fault::AfterMatrix:
            return at + ": " +
                   nameOfByte(diagnosis.at < text.size() ? static_cast<unsigned char>(text[diagnosis.at]) : 0) +
                   " after a matrix, where only blanks, newlines, an operator or the end may follow";
        case Fault::SumMisfit:
            return at + ": a " + shape(diagnosis.rows, diagnosis.cols) + " term in a " +
                   shape(diagnosis.otherRows, diagnosis.otherCols) + " sum";
        case Fault::ProductMisfit:
            return at + ": a " + shape(diagnosis.otherRows, diagnosis.otherCols) + " matrix times a " +
                   shape(diagnosis.rows, diagnosis.cols) + " matrix";
    }
    return "the input is bad";
}

}  // namespace genref::checker
