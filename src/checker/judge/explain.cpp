#include "checker/judge/explain.h"

#include <cstdio>
#include <optional>

#include "checker/input/reader.h"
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

// Where an input that ends too early ends, for a message: the line of its
// last byte that is not white space.
uint64_t lastContent(std::string_view text, uint64_t end) {
    while (end > 0 && isFormatSpace(text[end - 1])) --end;
    return end == 0 ? 0 : end - 1;
}

// Where the reading stood at a fault: what a message about it names.
struct Place {
    int64_t matrix = 0;  // the matrix being read, counted from 1
    int64_t term = 0;
    int64_t factor = 0;
    char before = 0;  // the operator before that matrix, 0 for the first
    char termOp = 0;  // the operator before its term, 0 for the first
    uint64_t matrixStart = 0;
    uint64_t termStart = 0;
    Shape last;  // the last whole matrix
};

// A fault as the solver's diagnosis names it, with the reading's place and
// (for a matrix that could not be read) how its reading ended.
struct Found {
    Diagnosis diagnosis;
    Place place;
    ReadEnd end;
};

// Follows the reading as the solver reads: the operator scan after each
// matrix, each product as its factor ends, the sizes of the terms compared
// as each term ends (the first misfit is the fault, though the solver
// reports it only at the end).
class FaultWalk : public ReadingSink {
public:
    explicit FaultWalk(std::string_view text) : text_(text) {}

    void walk() {
        const ReadEnd end = readExpression(text_, *this);
        switch (end.ending) {
            case ReadEnding::Stopped: return;
            case ReadEnding::Whole:
            case ReadEnding::NotAnOperator:
                if (!onlyBlanksAndNewlines(end.rest, text_.size())) return;
                endTerm(text_.size());
                if (misfit_) found_ = *misfit_;
                return;
            case ReadEnding::NoMatrix:
                startMatrix(end.at);
                if (end.part != Part::Rows && end.header.rows < 1) withinRules_ = false;
                if (end.part == Part::Value && end.header.cols < 1) withinRules_ = false;
                if (end.outOfRange) withinRules_ = false;
                fail(Diagnosis{.fault = Fault::Matrix, .at = end.at});
                found_.end = end;
                return;
            case ReadEnding::MixedSigns:
                withinRules_ = false;  // one of the counts is negative
                found_ = Found{};      // the reference ends with its allocation report here
                allocationReport_ = true;
                return;
        }
    }

    const Found& found() const { return found_; }
    bool withinRules() const { return withinRules_; }
    bool allocationReport() const { return allocationReport_; }

    bool matrix(const MatrixAt& m) override {
        startMatrix(m.start);
        if (m.shape.rows < 1 || m.shape.cols < 1) withinRules_ = false;
        place_.last = m.shape;
        if (!inProduct_) {
            product_ = m.shape;
            return true;
        }
        if (m.shape.rows != product_.cols) {
            return fail(Diagnosis{.fault = Fault::ProductMisfit,
                                  .at = m.span.end,
                                  .rows = m.shape.rows,
                                  .cols = m.shape.cols,
                                  .otherRows = product_.rows,
                                  .otherCols = product_.cols});
        }
        product_.cols = m.shape.cols;
        return true;
    }

    bool op(const OperatorAt& o) override {
        if (!onlyBlanksAndNewlines(o.span.begin, o.span.end - 1)) return false;
        inProduct_ = o.op == '*';
        place_.before = o.op;
        if (!inProduct_) {
            endTerm(o.span.end);
            place_.termOp = o.op;
        }
        return true;
    }

private:
    // The counts of the next matrix, starting at `start` (unknown: the end).
    void startMatrix(uint64_t start) {
        ++place_.matrix;
        if (inProduct_) {
            ++place_.factor;
        } else {
            ++place_.term;
            place_.factor = 1;
            place_.termStart = start;
        }
        place_.matrixStart = start;
    }

    // After a matrix only blanks and newlines may stand before the operator
    // or the end: anything else in [from, to) is the fault.
    bool onlyBlanksAndNewlines(uint64_t from, uint64_t to) {
        for (uint64_t p = from; p < to; ++p) {
            if (text_[p] != ' ' && text_[p] != '\n') return fail(Diagnosis{.fault = Fault::AfterMatrix, .at = p});
        }
        return true;
    }

    // A term has ended, its operator read up to `at`.
    void endTerm(uint64_t at) {
        if (!sum_) {
            sum_ = product_;
        } else if (!misfit_ && (product_.rows != sum_->rows || product_.cols != sum_->cols)) {
            misfit_ = Found{.diagnosis = Diagnosis{.fault = Fault::SumMisfit,
                                                   .at = at,
                                                   .rows = product_.rows,
                                                   .cols = product_.cols,
                                                   .otherRows = sum_->rows,
                                                   .otherCols = sum_->cols},
                            .place = place_,
                            .end = ReadEnd{}};
        }
    }

    // A misfit found earlier in a sum comes first in reading order.
    bool fail(const Diagnosis& d) {
        found_ = misfit_ ? *misfit_ : Found{.diagnosis = d, .place = place_, .end = ReadEnd{}};
        return false;
    }

    std::string_view text_;
    Place place_;
    bool inProduct_ = false;
    Shape product_;  // the product of the term so far
    std::optional<Shape> sum_;
    std::optional<Found> misfit_;
    Found found_;
    bool withinRules_ = true;
    bool allocationReport_ = false;
};

// The words for a fault, from where the reading stood.
class Words {
public:
    Words(std::string_view text, const Found& f) : text_(text), f_(f), d_(f.diagnosis) {}

    std::string reason() const {
        switch (d_.fault) {
            case Fault::None: return "";
            case Fault::Matrix: return f_.end.at == text_.size() ? endsEarly() : notAMatrix();
            case Fault::AfterMatrix: return afterMatrix();
            case Fault::ProductMisfit:
                return where(text_, f_.place.matrixStart) + ": a " + describeShape({d_.otherRows, d_.otherCols}) +
                       " matrix times a " + describeShape({d_.rows, d_.cols}) + " matrix, in term " +
                       std::to_string(f_.place.term) + " (" + counted(d_.otherCols, "column", "columns") + " against " +
                       counted(d_.rows, "row", "rows") + "; a product needs them equal)";
            case Fault::SumMisfit:
                return "term " + std::to_string(f_.place.term) + " (" + lineOf(text_, f_.place.termStart) + "): a " +
                       describeShape({d_.rows, d_.cols}) + " matrix " +
                       (f_.place.termOp == '-' ? "subtracted from" : "added to") + " a " +
                       describeShape({d_.otherRows, d_.otherCols}) + " sum (a sum needs equal sizes)";
        }
        return "";
    }

private:
    std::string matrixName() const {
        std::string name = "matrix " + std::to_string(f_.place.matrix);
        if (f_.place.term > 1 || f_.place.factor > 1) {
            name += " (term " + std::to_string(f_.place.term) + ", factor " + std::to_string(f_.place.factor) + ")";
        }
        return name;
    }

    std::string count() const {
        return std::string(f_.end.part == Part::Rows ? "the row count of " : "the column count of ") + matrixName();
    }

    std::string valuesRead() const {
        return std::to_string(f_.end.valuesRead) + " of " +
               std::to_string(valueCount(f_.end.header.rows, f_.end.header.cols)) + " read";
    }

    // The input ends where a number of a matrix should stand.
    std::string endsEarly() const {
        const std::string line = lineOf(text_, lastContent(text_, d_.at));
        switch (f_.end.part) {
            case Part::Rows:
                if (f_.place.matrix == 1) {
                    return d_.at == 0 ? "the input is empty: there is no matrix"
                                      : "the input holds only white space: there is no matrix";
                }
                return line + ": the input ends after the operator '" + f_.place.before +
                       "', where a matrix should follow";
            case Part::Cols: return line + ": the input ends where " + count() + " should stand";
            case Part::Value:
                return line + ": the input ends inside the values of the " + describeShape(f_.end.header) + " " +
                       matrixName() + " (" + valuesRead() + ")";
        }
        return "";
    }

    // What stands at `at` where a number was expected, and why it is none.
    std::string notANumber() const {
        if (f_.end.outOfRange) return "a number outside the 32-bit range";
        const unsigned char c = static_cast<unsigned char>(text_[d_.at]);
        if (c == '+' || c == '-') return std::string("'") + static_cast<char>(c) + "' with no digit after it";
        return nameOfByte(c);
    }

    std::string notAMatrix() const {
        const uint64_t at = d_.at;
        const std::string start = where(text_, at) + ": " + notANumber() + " where ";
        if (f_.end.part == Part::Value) {
            return start + "value " + std::to_string(f_.end.valuesRead + 1) + " of the " +
                   describeShape(f_.end.header) + " " + matrixName() + " should stand (" + valuesRead() + ")";
        }
        std::string reason = start + count() + " should stand";
        const char c = text_[at];
        if (f_.end.part == Part::Rows && f_.place.matrix > 1 && (c == '+' || c == '-' || c == '*') &&
            !(at + 1 < text_.size() && isDecimalDigit(text_[at + 1]))) {
            reason += " (two operators in a row?)";
        }
        return reason;
    }

    std::string afterMatrix() const {
        const uint64_t at = d_.at;
        const char c = text_[at];
        const std::string matrix = "the " + describeShape(f_.place.last) + " matrix";
        const std::string byte = nameOfByte(static_cast<unsigned char>(c));
        if (isDecimalDigit(c)) {
            return where(text_, at) + ": a number after the complete " + describeShape(f_.place.last) +
                   " matrix: a value too many, or an operator missing";
        }
        if (!isFormatSpace(c)) {
            return where(text_, at) + ": " + byte + " after " + matrix +
                   ", where only an operator or the end of the input may follow";
        }
        uint64_t next = at;
        while (next < text_.size() && isFormatSpace(text_[next])) ++next;
        std::string between;
        if (next == text_.size()) {
            between = " between the last matrix and the end of the input";
        } else if (text_[next] == '+' || text_[next] == '-' || text_[next] == '*') {
            between = " between a matrix and the operator after it";
        } else {
            between = " after " + matrix;
        }
        std::string reason = where(text_, at) + ": " + byte + between + " (only blanks and newlines may stand there)";
        if (c == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') reason += "; the lines end in CRLF";
        return reason;
    }

    std::string_view text_;
    const Found& f_;
    const Diagnosis& d_;
};

// The diagnosis alone in plain words, for where the reading does not find it.
std::string plainReason(std::string_view text, const Diagnosis& diagnosis) {
    const std::string at = where(text, diagnosis.at);
    switch (diagnosis.fault) {
        case Fault::None: return "the input is bad";
        case Fault::Matrix: return at + ": no matrix can be read here";
        case Fault::AfterMatrix:
            return at + ": " +
                   nameOfByte(diagnosis.at < text.size() ? static_cast<unsigned char>(text[diagnosis.at]) : 0) +
                   " after a matrix, where only blanks, newlines, an operator or the end may follow";
        case Fault::SumMisfit:
            return at + ": a " + describeShape({diagnosis.rows, diagnosis.cols}) + " term in a " +
                   describeShape({diagnosis.otherRows, diagnosis.otherCols}) + " sum";
        case Fault::ProductMisfit:
            return at + ": a " + describeShape({diagnosis.otherRows, diagnosis.otherCols}) + " matrix times a " +
                   describeShape({diagnosis.rows, diagnosis.cols}) + " matrix";
    }
    return "the input is bad";
}

}  // namespace

FirstFault readForFaults(std::string_view text) {
    FaultWalk walk(text);
    walk.walk();
    const Found& f = walk.found();
    FirstFault r;
    r.fault = f.diagnosis.fault;
    r.at = f.diagnosis.at;
    r.reason = Words(text, f).reason();
    r.withinRules = walk.withinRules();
    r.allocationReport = walk.allocationReport();
    return r;
}

bool withinHomeworkRules(std::string_view text) {
    FaultWalk walk(text);
    walk.walk();
    return walk.withinRules();
}

std::string explainRejection(std::string_view text, const Diagnosis& diagnosis) {
    // The solver's fault, in the words of the reading where the reading
    // stands at it.
    FaultWalk walk(text);
    walk.walk();
    const Found& f = walk.found();
    if (diagnosis.fault == Fault::None || f.diagnosis.fault != diagnosis.fault || f.diagnosis.at != diagnosis.at) {
        return plainReason(text, diagnosis);
    }
    return Words(text, Found{.diagnosis = diagnosis, .place = f.place, .end = f.end}).reason();
}

}  // namespace genref::checker
