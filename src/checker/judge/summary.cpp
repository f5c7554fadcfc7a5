/*
 * Turns inputs and matrix results that are too long to print into a few lines of text. For an
 * input, the outline of its matrices is grouped into terms, equal neighbouring terms into runs,
 * and the runs are written as a sum of shapes. For a result, both outputs are first read as
 * matrices, and what comes of that selects the report: a missing result, another shape, differing
 * cells, or only another layout. ShapeWriter and CellDifference do their analysis in the
 * constructor and are only read afterwards. The cell comparison relies on both texts having passed
 * readResultShape with equal shapes.
 */
#include "checker/judge/summary.h"

#include <algorithm>
#include <vector>

#include "checker/input/expression.h"
#include "checker/judge/diff.h"

namespace genref::checker {

namespace {

// The longest description of an input's shapes; longer ones are cut.
constexpr std::size_t kShapesWidth = 100;
// Factors of a chain and items of a sum shown before they are folded.
constexpr std::size_t kChainShown = 4;
// Must stay at least as large as kHead + kTail in sum(), or the head and the tail of a folded sum
// would overlap.
constexpr std::size_t kItemsShown = 6;
// Cells that differ shown one by one, lines of a result shown against nothing.
constexpr std::size_t kCellsShown = 5;
constexpr std::size_t kResultLinesShown = 3;

// Only 1 takes the singular, so zero reads as "0 lines".
std::string countOf(uint64_t n, const char* one, const char* many) { return grouped(n) + " " + (n == 1 ? one : many); }

// The number of lines of a text, the last one counted without its newline.
uint64_t lineCount(std::string_view text) {
    // "a\nb" has one newline and an unfinished line, "a\nb\n" two newlines; both count as 2 lines,
    // and an empty text as 0.
    const auto newlines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return newlines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// ---- an input's shapes

// A term of the sum: the operator before it ('+' for the first) and its
// factors [first, last) among the matrices.
struct Term {
    char op = '+';
    std::size_t first = 0;
    std::size_t last = 0;
};

// Equal terms in a row: `count` of them, the first at `term`.
struct Run {
    // An index into the terms, not into the matrices; the run covers the terms from here to term +
    // count - 1.
    std::size_t term = 0;
    uint64_t count = 0;
};

// Holds three layers, each pointing into the one before by index: runs into terms, terms into
// shapes. The unread rest is a view of the input, so the input must outlive the writer.
class ShapeWriter {
public:
    explicit ShapeWriter(std::string_view input) {
        const ExpressionOutline o = outlineExpression(input);
        shapes_ = o.shapes;
        for (std::size_t i = 0; i < shapes_.size(); ++i) {
            // Operator i - 1 stands before matrix i, and its character is the byte just before the
            // recorded end.
            const char op = i == 0 ? '+' : input[o.operators[i - 1].end - 1];
            if (i == 0 || op != '*') {
                terms_.push_back(Term{op, i, i + 1});
            } else {
                // A product stays in the open term: A * B + C gives the terms [0, 2) and [2, 3).
                terms_.back().last = i + 1;
            }
        }
        for (std::size_t t = 0; t < terms_.size(); ++t) {
            // Comparing with the first term of the run is enough, since all its terms are equal.
            // Operators are not compared, so A + A - A is one run of three.
            if (!runs_.empty() && sameFactors(terms_[runs_.back().term], terms_[t])) {
                ++runs_.back().count;
            } else {
                runs_.push_back(Run{t, 1});
            }
        }
        // A complete expression has one operator fewer than matrices; as many operators as
        // matrices means that the last one has no right operand.
        if (!shapes_.empty() && o.operators.size() == shapes_.size()) dangling_ = input[o.operators.back().end - 1];
        rest_ = input.substr(o.rest);
    }

    std::string text() const {
        std::string out;
        if (shapes_.size() == 1 && dangling_ == 0) {
            out = "a " + describeShape(shapes_[0]) + " matrix";
        } else if (!runs_.empty()) {
            out = sum();
            if (dangling_ != 0) out += std::string(" ") + dangling_;
        }
        // What follows the outline is trimmed at both ends and counted after trimming, so white
        // space alone adds nothing to the description. The second search cannot fail, because the
        // first has found a byte that is not white space.
        const std::size_t start = rest_.find_first_not_of(" \t\n\v\f\r");
        if (start != std::string_view::npos) {
            constexpr std::size_t kRestShown = 24;
            std::string_view rest = rest_.substr(start);
            rest = rest.substr(0, rest.find_last_not_of(" \t\n\v\f\r") + 1);
            out += (out.empty() ? "" : ", then ") + countOf(rest.size(), "byte", "bytes") +
                   " that read as no matrix: " + quoted(rest.substr(0, kRestShown)) +
                   (rest.size() > kRestShown ? "..." : "");
        } else if (out.empty()) {
            out = "only white space";
        }
        // Keeps 97 bytes and adds three dots, which makes exactly kShapesWidth.
        if (out.size() > kShapesWidth) out = out.substr(0, kShapesWidth - 3) + "...";
        return out;
    }

private:
    bool sameFactors(const Term& a, const Term& b) const {
        // The lengths must be compared first: this form of std::equal reads as many shapes from b
        // as a has and would run past b's factors.
        return a.last - a.first == b.last - b.first &&
               std::equal(shapes_.begin() + static_cast<std::ptrdiff_t>(a.first),
                          shapes_.begin() + static_cast<std::ptrdiff_t>(a.last),
                          shapes_.begin() + static_cast<std::ptrdiff_t>(b.first));
    }

    std::string chain(const Term& t) const {
        // The count in a folded chain takes in the two factors that are written out: five factors
        // show the first, "(5 factors)" and the last.
        const std::size_t n = t.last - t.first;
        if (n > kChainShown) {
            return describeShape(shapes_[t.first]) + " * ... (" + grouped(n) + " factors) ... * " +
                   describeShape(shapes_[t.last - 1]);
        }
        std::string out;
        for (std::size_t i = t.first; i < t.last; ++i) out += (i == t.first ? "" : " * ") + describeShape(shapes_[i]);
        return out;
    }

    // A run of terms with the operator before it; two equal terms are
    // written out, more are folded.
    std::string run(const Run& r, bool first) const {
        const Term& t = terms_[r.term];
        // The first run of the sum goes without its operator, which is the '+' given to the first
        // term.
        const std::string before = first ? "" : std::string(" ") + t.op + " ";
        if (r.count == 1) return before + chain(t);
        if (r.count == 2) {
            // The second term is written with its own operator, which may differ from the first's,
            // as in A + A - A where the run is only the last two.
            return before + chain(t) + " " + terms_[r.term + 1].op + " " + chain(terms_[r.term + 1]);
        }
        // Parentheses keep a product together after the count, as in "101 terms of (2 x 1 * 1 x
        // 2)".
        const bool product = t.last - t.first > 1;
        return before + grouped(r.count) + " terms of " + (product ? "(" : "") + chain(t) + (product ? ")" : "");
    }

    // The runs of the sum; a long sum by its first and last runs and the
    // number of terms between them.
    std::string sum() const {
        std::string out;
        if (runs_.size() <= kItemsShown) {
            for (std::size_t i = 0; i < runs_.size(); ++i) out += run(runs_[i], i == 0);
            return out;
        }
        constexpr std::size_t kHead = 3;
        constexpr std::size_t kTail = 2;
        for (std::size_t i = 0; i < kHead; ++i) out += run(runs_[i], i == 0);
        const std::size_t tail = runs_.size() - kTail;
        // Runs lie end to end, so the difference of their first terms is the number of terms
        // between them, not of runs. With 8 runs of one term each, tail is 6 and 6 - 3 = 3 terms
        // are hidden.
        const uint64_t hidden = runs_[tail].term - runs_[kHead].term;
        out += " ... (" + countOf(hidden, "term", "terms") + ") ...";
        for (std::size_t i = tail; i < runs_.size(); ++i) out += run(runs_[i], false);
        return out;
    }

    std::vector<Shape> shapes_;
    std::vector<Term> terms_;
    std::vector<Run> runs_;
    char dangling_ = 0;  // an operator after the last matrix
    std::string_view rest_;
};

// ---- a result's cells

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A sign needs at least one digit after it, so "-" alone is refused. The length is not limited, as
// the value is never converted.
bool isInteger(std::string_view t) {
    const std::size_t digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    return t.size() > digits && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(digits), t.end(),
                                            [](char c) { return isDecimalDigit(c); });
}

// The numbers of a text one after another, lines and all.
class Numbers {
public:
    // Reading starts at `from` and goes on from where the last word ended, so the calls to next()
    // must follow the order of the text.
    explicit Numbers(std::string_view text, std::size_t from = 0) : text_(text), pos_(from) {}

    // The next word, empty at the end of `limit` (or of the text).
    std::string_view next(std::size_t limit) {
        while (pos_ < limit && (isBlank(text_[pos_]) || text_[pos_] == '\n')) ++pos_;
        const std::size_t start = pos_;
        while (pos_ < limit && !isBlank(text_[pos_]) && text_[pos_] != '\n') ++pos_;
        // With no word left before the limit, start equals pos_ and the result is empty, which
        // callers take as the end. The limit must not exceed the text's size.
        return text_.substr(start, pos_ - start);
    }
    std::string_view next() { return next(text_.size()); }

private:
    std::string_view text_;
    std::size_t pos_;
};

// The number of integers on the line [begin, end), or -1 when something on
// it is no integer.
int64_t integersOn(std::string_view text, std::size_t begin, std::size_t end) {
    Numbers words(text, begin);
    int64_t n = 0;
    for (std::string_view w = words.next(end); !w.empty(); w = words.next(end)) {
        // No column count is negative, so -1 can never match one in readResultShape.
        if (!isInteger(w)) return -1;
        ++n;
    }
    return n;
}

// A count of the header: a whole number of at most 18 digits.
bool readCount(std::string_view word, int64_t* n) {
    // Eighteen digits stay below 10^18, which int64_t holds, so the sum below cannot overflow.
    // Signs are refused, and *n is left as it was on failure.
    if (word.empty() || word.size() > 18 || !std::all_of(word.begin(), word.end(), isDecimalDigit)) return false;
    *n = 0;
    for (const char c : word) *n = *n * 10 + (c - '0');
    return true;
}

// A value as shown beside its cell: a very long one cut.
std::string cellText(std::string_view v) {
    constexpr std::size_t kShown = 24;
    return v.size() <= kShown ? std::string(v)
                              : std::string(v.substr(0, kShown)) + "... (" + grouped(v.size()) + " digits)";
}

std::string shapeWords(MatrixShape s) { return std::to_string(s.rows) + " x " + std::to_string(s.cols); }

// How two results of the same shape differ, cell by cell.
class CellDifference {
public:
    // Walks both texts in step, word by word, so line breaks and blanks play no part. Both must
    // hold the same number of cells, as readResultShape has checked. Cells are compared as text:
    // "5" and "+5" count as different.
    CellDifference(std::string_view expected, std::string_view actual, MatrixShape shape) : shape_(shape) {
        seenColumns_.assign(static_cast<std::size_t>(shape.cols), 0);
        Numbers e(expected);
        Numbers a(actual);
        e.next();  // the header
        e.next();
        a.next();
        a.next();
        const uint64_t cells = total();
        for (uint64_t k = 0; k < cells; ++k) {
            const std::string_view ev = e.next();
            const std::string_view av = a.next();
            if (ev != av) note(k, ev, av);
        }
    }

    bool any() const { return differing_ > 0; }

    // Meant for when any() is true. With 12 cells of 100 differing, it lists the first five and
    // adds "... and 7 more".
    std::string report(const std::string& indent) const {
        std::string out = indent + "the right shape, " + shapeWords(shape_) + ", but ";
        if (differing_ == total()) {
            out += total() == 1 ? "its one cell differs:\n" : "all " + grouped(total()) + " cells differ:\n";
        } else {
            // A single differing cell gets no where(), because the line below names its row and
            // column anyway.
            out += grouped(differing_) + " of " + countOf(total(), "cell", "cells") +
                   (differing_ == 1 ? " differs" : " differ" + where()) + ":\n";
        }
        for (const std::string& c : shown_) out.append(indent).append("  ").append(c).append("\n");
        if (differing_ > shown_.size()) out += indent + "  ... and " + grouped(differing_ - shown_.size()) + " more\n";
        return out;
    }

private:
    uint64_t total() const { return static_cast<uint64_t>(shape_.rows) * static_cast<uint64_t>(shape_.cols); }

    // Must be called with k rising. Cells are numbered row by row from 0, while rows and columns
    // are reported from 1: with 3 columns, k = 7 is row 7 / 3 + 1 = 3, column 7 % 3 + 1 = 2.
    void note(uint64_t k, std::string_view ev, std::string_view av) {
        const auto cols = static_cast<uint64_t>(shape_.cols);
        const uint64_t row = k / cols + 1;
        const uint64_t col = k % cols + 1;
        // As k rises, a row once left never returns, so comparing with the last row is enough to
        // count rows.
        if (differing_ == 0 || row != lastRow_) ++rows_;
        // Columns do come back in later rows, so each needs a flag. lastColumn_ is the latest
        // column newly seen, and thus the only one when columns_ is 1.
        if (seenColumns_[col - 1] == 0) {
            seenColumns_[col - 1] = 1;
            ++columns_;
            lastColumn_ = col;
        }
        lastRow_ = row;
        ++differing_;
        if (shown_.size() < kCellsShown) {
            shown_.push_back("row " + std::to_string(row) + ", column " + std::to_string(col) + ": expected " +
                             cellText(ev) + ", got " + cellText(av));
        }
    }

    // Where the differing cells are, when they keep to one row or column.
    std::string where() const {
        const auto rows = static_cast<uint64_t>(shape_.rows);
        const auto cols = static_cast<uint64_t>(shape_.cols);
        // In a matrix of one row, saying that the cells share a row would tell nothing, so that
        // case falls through to the columns.
        if (rows_ == 1 && rows > 1) {
            return lastRow_ == rows ? ", all in the last row" : ", all in row " + std::to_string(lastRow_);
        }
        if (columns_ == 1 && cols > 1) {
            return lastColumn_ == cols ? ", all in the last column" : ", all in column " + std::to_string(lastColumn_);
        }
        // Left here are matrices of a single row or column with several differing cells; the count
        // already says enough.
        if (rows_ == 1 || columns_ == 1) return "";
        return ", in " + countOf(rows_, "row", "rows") + " and " + countOf(columns_, "column", "columns");
    }

    MatrixShape shape_;
    std::vector<char> seenColumns_;
    uint64_t differing_ = 0;
    uint64_t rows_ = 0;  // rows with a differing cell
    uint64_t columns_ = 0;
    uint64_t lastRow_ = 0;
    uint64_t lastColumn_ = 0;
    std::vector<std::string> shown_;
};

}  // namespace

// A text of exactly maxLines lines fits, a final newline opens no further line, and an empty text
// fits even with maxLines 0. The length tested is that of the line as quoted() gives it, not of
// its raw bytes.
bool fitsAsItIs(std::string_view text, std::size_t maxLines) {
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (lines >= maxLines || quoted(text.substr(start, end - start)).size() > kShownLineBytes + 2) return false;
        start = end + 1;
    }
    return true;
}

std::string describeShapes(std::string_view input) { return ShapeWriter(input).text(); }

std::string describeInput(std::string_view input) {
    return describeShapes(input) + "; " + countOf(input.size(), "byte", "bytes") + " in " +
           countOf(lineCount(input), "line", "lines");
}

std::optional<MatrixShape> readResultShape(std::string_view output) {
    std::size_t end = output.find('\n');
    if (end == std::string_view::npos) end = output.size();
    Numbers header(output);
    MatrixShape s;
    // The first line must hold exactly two counts; a third word refuses the text. An empty output
    // fails at the first count.
    if (!readCount(header.next(end), &s.rows) || !readCount(header.next(end), &s.cols) || !header.next(end).empty()) {
        return std::nullopt;
    }
    std::size_t start = end + 1;
    for (int64_t row = 0; row < s.rows; ++row) {
        // Stops as soon as the text runs out, however many rows the header announces.
        if (start >= output.size()) return std::nullopt;
        end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        if (integersOn(output, start, end) != s.cols) return std::nullopt;
        start = end + 1;
    }
    // Nothing may follow the last row, not even a blank line. Without a final newline, start is
    // one past the size, which passes as well.
    if (start < output.size()) return std::nullopt;
    return s;
}

std::string showOutputDifference(std::string_view expected, std::string_view actual, std::size_t maxLines,
                                 const std::string& indent) {
    if (expected == actual) return "";
    if (showsInFull(expected, actual, maxLines)) return showDifference(expected, actual, maxLines, indent);
    const std::optional<MatrixShape> e = readResultShape(expected);
    const std::optional<MatrixShape> a = readResultShape(actual);
    const std::size_t shownLines = std::min(maxLines, kResultLinesShown);
    // Both texts cannot be empty here, since equal ones returned at the top.
    if (e && actual.empty()) {
        return indent + "expected a " + shapeWords(*e) + " result (" + countOf(lineCount(expected), "line", "lines") +
               "), got nothing:\n" + showLines(expected, shownLines, indent + "  ");
    }
    if (a && expected.empty()) {
        return indent + "expected nothing, got a " + shapeWords(*a) + " result (" +
               countOf(lineCount(actual), "line", "lines") + "):\n" + showLines(actual, shownLines, indent + "  ");
    }
    if (e && a) {
        if (e->rows != a->rows || e->cols != a->cols) {
            return indent + "a " + shapeWords(*a) + " result instead of " + shapeWords(*e) + "\n";
        }
        const CellDifference cells(expected, actual, *e);
        if (cells.any()) return cells.report(indent);
        // Every cell matches although the texts differ, so the difference lies in white space or
        // in how the header is written.
        return indent + "the right numbers, laid out otherwise:\n" + showDifference(expected, actual, maxLines, indent);
    }
    // Reached when at least one text does not read as a result and the other is not simply
    // missing.
    return showDifference(expected, actual, maxLines, indent);
}

}  // namespace genref::checker
