/*
 * Walks the input once from left to right, a matrix, then white space and an operator, then the
 * next matrix, handing each part to the sink as soon as it is read. One ReadEnd is filled along
 * the way: a step that cannot go on writes its reason there and returns false, which passes up
 * through matrix() to read(). A refusal by the sink sets `stopped_` as well, which tells the two
 * kinds of false apart.
 */
#include "checker/input/reader.h"

namespace genref::checker {

std::string describeShape(Shape shape) { return std::to_string(shape.rows) + " x " + std::to_string(shape.cols); }

int64_t valueCount(int32_t rows, int32_t cols) {
    // Widened before multiplying: 65536 x 65536 gives 2^32, which 32 bits cannot hold. -2 x -3
    // asks for 6 values, 0 x 5 for none.
    if ((rows > 0 && cols > 0) || (rows < 0 && cols < 0)) return int64_t{rows} * int64_t{cols};
    return 0;
}

std::size_t readNumberAt(std::string_view text, std::size_t pos, int32_t* value) {
    const char* p = text.data() + pos;
    if (parseIntPlain(p, text.data() + text.size(), value) != ParseStatus::Ok) return pos;
    return static_cast<std::size_t>(p - text.data());
}

namespace {

// Reads on from `pos_`, telling the sink of each part; stops at the first
// thing that does not fit.
class Reader {
public:
    Reader(std::string_view text, ReadingSink& sink) : text_(text), sink_(sink) {}

    ReadEnd read() {
        for (;;) {
            // Set before the matrix and again after it: in "1 1 5 + x" it goes 0, 5, 7, so the
            // failed second matrix leaves the rest just after the '+'.
            end_.rest = pos_;
            if (!matrix()) return stopped_ ? finish(ReadEnding::Stopped) : end_;
            end_.rest = pos_;
            const std::size_t before = pos_;
            skipSpace();
            if (pos_ == text_.size()) return finish(ReadEnding::Whole);
            const char c = text_[pos_];
            if (c != '+' && c != '-' && c != '*') {
                end_.at = pos_;
                return finish(ReadEnding::NotAnOperator);
            }
            ++pos_;
            if (!sink_.op(OperatorAt{Span{before, pos_}, c})) return finish(ReadEnding::Stopped);
        }
    }

private:
    ReadEnd finish(ReadEnding ending) {
        end_.ending = ending;
        return end_;
    }

    void skipSpace() {
        while (pos_ < text_.size() && isFormatSpace(text_[pos_])) ++pos_;
    }

    // One number with the white space before it; on failure, `end_` says
    // where and why.
    bool number(int32_t* value, Part part) {
        const std::size_t gap = pos_;
        skipSpace();
        const std::size_t end = readNumberAt(text_, pos_, value);
        if (end == pos_) {
            // Looks past a sign. The number was already refused, so a digit here means it is out
            // of range: "-99999999999" is, "-x" is not.
            const std::size_t digit =
                pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-') ? pos_ + 1 : pos_;
            end_.ending = ReadEnding::NoMatrix;
            end_.at = pos_;
            end_.part = part;
            end_.outOfRange = digit < text_.size() && isDecimalDigit(text_[digit]);
            return false;
        }
        const NumberAt n{gap, pos_, end, *value};
        pos_ = end;
        return sink_.number(n) || stop();
    }

    bool stop() {
        stopped_ = true;
        return false;
    }

    // A whole matrix; false when it is not whole, or the sink stops.
    bool matrix() {
        const std::size_t begin = pos_;
        // Cleared for each matrix, so that a failure reports the counts and values of that matrix
        // alone.
        end_.header = Shape{};
        end_.valuesRead = 0;
        int32_t rows = 0;
        int32_t cols = 0;
        if (!number(&rows, Part::Rows)) return false;
        end_.header.rows = rows;
        if (!number(&cols, Part::Cols)) return false;
        end_.header.cols = cols;
        if ((rows < 0 && cols > 0) || (rows > 0 && cols < 0)) {
            end_.ending = ReadEnding::MixedSigns;
            return false;
        }
        const std::size_t start = begin + countSpace(begin);
        const int64_t count = valueCount(rows, cols);
        // Nothing is reserved for `count`, so a huge header over a short input just ends at the
        // first missing value.
        for (int64_t k = 0; k < count; ++k) {
            int32_t value = 0;
            if (!number(&value, Part::Value)) return false;
            ++end_.valuesRead;
        }
        return sink_.matrix(MatrixAt{Span{begin, pos_}, start, Shape{rows, cols}}) || stop();
    }

    std::size_t countSpace(std::size_t from) const {
        std::size_t p = from;
        while (p < text_.size() && isFormatSpace(text_[p])) ++p;
        return p - from;
    }

    std::string_view text_;
    ReadingSink& sink_;
    std::size_t pos_ = 0;
    bool stopped_ = false;
    ReadEnd end_;
};

}  // namespace

// A Reader serves one reading, as its position and end are never reset.
ReadEnd readExpression(std::string_view text, ReadingSink& sink) { return Reader(text, sink).read(); }

}  // namespace genref::checker
