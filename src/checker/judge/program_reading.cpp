#include "checker/judge/program_reading.h"

#include <cstddef>

#include "text/number_read.h"
#include "text/white_space.h"

namespace genref::checker {

namespace {

bool space(char c) { return isSpace(static_cast<unsigned char>(c)); }

// The value of a digit in `base`, or -1.
int digitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

// Magnitudes are kept exactly up to kHuge, which is past every bound that
// matters (2^31 for "%d", 2^63 for strtol); anything larger stays kHuge.
constexpr uint64_t kHuge = (uint64_t{1} << 63) + 1;

class Scanner {
public:
    Scanner(std::string_view text, const ReadingRules& rules) : t_(text), rules_(rules) {}

    // A number after any white space, by the rules; false where none stands.
    bool number(int32_t& out) {
        while (p_ < t_.size() && space(t_[p_])) ++p_;
        return rules_.numbers == NumberRule::Prefixed ? prefixed(out) : decimal(out);
    }

    // Whether only white space is left.
    bool atEnd() {
        while (p_ < t_.size() && space(t_[p_])) ++p_;
        return p_ == t_.size();
    }

    // After a complete matrix: the operator, 0 at the end of the input, or
    // -1 for bad input.
    int afterMatrix() {
        skipBeforeOperator();
        if (p_ == t_.size()) return 0;
        if (rules_.surplusDropped) {
            while (p_ < t_.size() && isDigit(static_cast<unsigned char>(t_[p_]))) {
                int32_t dropped = 0;
                if (!number(dropped)) return -1;
                skipBeforeOperator();
                if (p_ == t_.size()) return 0;
            }
        }
        const char c = t_[p_];
        if (c != '+' && c != '-' && c != '*') return -1;
        ++p_;
        return c;
    }

private:
    void skipBeforeOperator() {
        while (p_ < t_.size() && (rules_.anySpaceBeforeOperator ? space(t_[p_]) : t_[p_] == ' ' || t_[p_] == '\n')) {
            ++p_;
        }
    }

    // Whether a sign stands here, and whether it is '-'.
    bool sign(bool& negative) {
        negative = false;
        if (p_ == t_.size()) return false;
        if (t_[p_] == '-' || (t_[p_] == '+' && rules_.numbers != NumberRule::NoPlus)) {
            negative = t_[p_] == '-';
            ++p_;
        }
        return true;
    }

    // Digits of `base` from here on, added to `magnitude`; how many.
    std::size_t digits(int base, uint64_t& magnitude) {
        const std::size_t start = p_;
        for (int d = 0; p_ < t_.size() && (d = digitValue(t_[p_], base)) >= 0; ++p_) {
            const auto b = static_cast<uint64_t>(base);
            magnitude =
                magnitude > (kHuge - static_cast<uint64_t>(d)) / b ? kHuge : magnitude * b + static_cast<uint64_t>(d);
        }
        return p_ - start;
    }

    // strtol's value (clamped to 64 bits) cut to its low 32 bits, as
    // scanf stores it in an int.
    static int32_t lowBits(bool negative, uint64_t magnitude) {
        uint64_t v = 0;
        if (negative) {
            v = magnitude >= (uint64_t{1} << 63) ? uint64_t{1} << 63 : 0 - magnitude;
        } else {
            v = magnitude > (uint64_t{1} << 63) - 1 ? (uint64_t{1} << 63) - 1 : magnitude;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }

    bool decimal(int32_t& out) {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!sign(negative) || digits(10, magnitude) == 0) return false;
        if (rules_.numbers == NumberRule::DecimalWrapping) {
            out = lowBits(negative, magnitude);
            return true;
        }
        if (magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(negative ? 0 - magnitude : magnitude));
        return true;
    }

    // "%i" as the C library here reads it: "0x" or "0X" and hexadecimal
    // digits (or none: then the value is 0, and the "0x" is taken), a
    // leading 0 and octal digits, or decimal digits.
    bool prefixed(int32_t& out) {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!sign(negative) || p_ == t_.size()) return false;
        if (t_[p_] == '0' && p_ + 1 < t_.size() && (t_[p_ + 1] == 'x' || t_[p_ + 1] == 'X')) {
            p_ += 2;
            digits(16, magnitude);
        } else if (digits(t_[p_] == '0' ? 8 : 10, magnitude) == 0) {
            return false;
        }
        out = lowBits(negative, magnitude);
        return true;
    }

    std::string_view t_;
    const ReadingRules& rules_;
    std::size_t p_ = 0;
};

}  // namespace

ProgramReading readAsProgram(std::string_view text, const ReadingRules& rules, int64_t valueBudget) {
    Scanner s(text, rules);
    ProgramReading r;
    const auto ended = [&r](ReadingEnd e) {
        r.end = e;
        return std::move(r);
    };
    while (true) {
        if (rules.endAfterOperator && !r.matrices.empty() && s.atEnd()) {
            r.operators.pop_back();
            return ended(ReadingEnd::Whole);
        }
        int32_t rows = 0;
        int32_t cols = 0;
        if (!s.number(rows) || !s.number(cols)) return ended(ReadingEnd::Bad);
        if (rows < 1 || cols < 1) return ended(ReadingEnd::Unmodelled);
        const ReadMatrix m{.rows = rows, .cols = cols, .first = r.values.size()};
        const int64_t count = m.rows * m.cols;
        for (int64_t k = 0; k < count; ++k) {
            int32_t x = 0;
            if (--valueBudget < 0) return ended(ReadingEnd::Unmodelled);
            if (!s.number(x)) return ended(ReadingEnd::Bad);
            r.values.push_back(x);
        }
        r.matrices.push_back(m);
        const int op = s.afterMatrix();
        if (op == 0) return ended(ReadingEnd::Whole);
        if (op < 0) return ended(ReadingEnd::Bad);
        r.operators.push_back(static_cast<char>(op));
    }
}

}  // namespace genref::checker
