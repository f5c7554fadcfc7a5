#include "checker/judge/cause.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "checker/input/matrix_values.h"
#include "checker/input/reader.h"

namespace genref::checker {

namespace {

// The input as numbers: its matrices, and the operator after each but the last.
struct InputMatrix {
    int64_t rows = 0;
    int64_t cols = 0;
    std::vector<int32_t> values;
};
struct Input {
    std::vector<InputMatrix> matrices;
    std::vector<char> operators;
};

// Takes the numbers of an input from the one reading of it, matrix by
// matrix; stops at a count below 1 and once the values pass the work limit,
// each paying one step.
class InputTaker : public ReadingSink {
public:
    bool number(const NumberAt& n) override {
        if (header_ < 2) {
            (header_ == 0 ? current_.rows : current_.cols) = n.value;
            if (++header_ < 2) return true;
            if (current_.rows < 1 || current_.cols < 1) return false;
            const int64_t count = current_.rows * current_.cols;
            budget_ -= count;
            if (budget_ < 0) return false;
            current_.values.reserve(static_cast<std::size_t>(count));
            return true;
        }
        current_.values.push_back(n.value);
        return true;
    }
    bool matrix(const MatrixAt& /*m*/) override {
        input.matrices.push_back(std::move(current_));
        current_ = InputMatrix{};
        header_ = 0;
        return true;
    }
    bool op(const OperatorAt& o) override {
        input.operators.push_back(o.op);
        return true;
    }

    Input input;

private:
    InputMatrix current_;
    int header_ = 0;  // the counts of the current matrix read so far
    int64_t budget_ = kCauseWorkLimit;
};

// The input when it is a whole expression of matrices with rows and columns
// whose values fit the work limit.
std::optional<Input> readInput(std::string_view text) {
    if (text.size() > kCauseInputLimit) return std::nullopt;
    InputTaker taker;
    if (readExpression(text, taker).ending != Ending::Whole) return std::nullopt;
    return std::move(taker.input);
}

// ---- Arithmetic: the values of a reading, its three operations, and how a
// result is printed.

// The homework's: modulo 2^32.
struct Wrap32 : Modulo32 {
    static void print(std::string& out, V v) { out += std::to_string(static_cast<int32_t>(v)); }
};

// long long: modulo 2^64, which is exact for all but the largest products.
struct Wide64 {
    using V = uint64_t;
    static V from(int32_t x) { return static_cast<V>(static_cast<int64_t>(x)); }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static void print(std::string& out, V v) { out += std::to_string(static_cast<int64_t>(v)); }
};

int64_t clamp32(int64_t x) { return x < INT32_MIN ? INT32_MIN : (x > INT32_MAX ? INT32_MAX : x); }

// long long, the result clamped to the 32-bit range when printed.
struct Clamped64 : Wide64 {
    static void print(std::string& out, V v) { out += std::to_string(clamp32(static_cast<int64_t>(v))); }
};

// Every operation clamped to the 32-bit range. The operands are within it,
// so their exact sum and product fit in 64 bits.
struct Saturating {
    using V = int64_t;
    static V from(int32_t x) { return x; }
    static V add(V a, V b) { return clamp32(a + b); }
    static V sub(V a, V b) { return clamp32(a - b); }
    static V mul(V a, V b) { return clamp32(a * b); }
    static void print(std::string& out, V v) { out += std::to_string(v); }
};

// Values, sums and products in double or float. `Cast`: each converted back
// to int when printed, as x86 converts (a value out of range, or not a
// number, gives -2147483648); otherwise printed whole, as "%.0f" prints it.
template <class T, bool Cast>
struct FloatingPoint {
    using V = T;
    static V from(int32_t x) { return static_cast<V>(x); }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static void print(std::string& out, V v) {
        const double d = static_cast<double>(v);
        if constexpr (Cast) {
            out += std::to_string(d >= -2147483648.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN);
            return;
        }
        char text[512];
        std::snprintf(text, sizeof text, "%.0f", d);
        out += text;
    }
};

enum class Arithmetic { Wrap32, Wide64, Clamped64, Saturating, Double, DoubleCast, Float, FloatCast };

// ---- The structure of a reading: how it groups and signs the terms, what
// it reads and prints.

enum class Grouping {
    Left,          // the homework's: a - b + c is (a - b) + c
    Right,         // a - b + c as a - (b + c)
    SwappedMinus,  // each '-' as the term minus the sum so far
};
enum class ProductSign {
    Kept,         // the homework's: a - b * c is a - (b * c)
    Dropped,      // a + b * c
    EveryFactor,  // a + (-b) * (-c): the sign of an even count of factors lost
};
enum class Terms { All, FirstOnly, LastOnly };
enum class Layout {
    Plain,          // the homework's
    HeaderSwapped,  // "cols rows", then the rows
    Transposed,     // "cols rows", then the columns as rows
};

struct Structure {
    bool leftToRight = false;  // every operator as it comes, '*' without precedence
    Grouping grouping = Grouping::Left;
    ProductSign productSign = ProductSign::Kept;
    bool factorsSwapped = false;  // a * b as b * a
    Terms terms = Terms::All;
    bool headerSwapped = false;  // each header read as columns, then rows
    Layout layout = Layout::Plain;
};

// The input evaluated under one reading: its printed result, or nothing
// when the reading's sizes do not fit or it takes more than the work limit.
template <class A>
class Evaluation {
public:
    using V = typename A::V;

    Evaluation(const Input& in, const Structure& s) : in_(in), s_(s) {}

    std::optional<std::string> result() {
        const bool done = s_.leftToRight ? leftToRight() : byTerms();
        if (!done) return std::nullopt;
        return printed();
    }

private:
    using Mat = MatrixValues<A>;

    Mat load(std::size_t i) const {
        const InputMatrix& m = in_.matrices[i];
        Mat out{.rows = s_.headerSwapped ? m.cols : m.rows, .cols = s_.headerSwapped ? m.rows : m.cols, .v = {}};
        out.v.reserve(m.values.size());
        for (const int32_t x : m.values) out.v.push_back(A::from(x));
        return out;
    }

    bool pay(int64_t steps) {
        work_ += steps;
        return work_ <= kCauseWorkLimit;
    }

    // The multiply-adds of a product, paid for only when they fit: `cells`
    // (rows times inner count, each below 2^31) times `cols`.
    bool payProduct(int64_t cells, int64_t cols) { return cells <= kCauseWorkLimit / cols && pay(cells * cols); }

    // acc = acc * f (or f * acc, factors swapped).
    bool multiply(Mat& acc, const Mat& f) {
        const Mat& l = s_.factorsSwapped ? f : acc;
        const Mat& r = s_.factorsSwapped ? acc : f;
        if (l.cols != r.rows || !payProduct(l.rows * l.cols, r.cols)) return false;
        acc = product(l, r);
        return true;
    }

    // sum = sum + t, sum - t, or (swapped) t - sum.
    bool combine(Mat& sum, const Mat& t, bool subtract, bool swapped) {
        if (sum.rows != t.rows || sum.cols != t.cols || !pay(static_cast<int64_t>(t.v.size()))) return false;
        combineInto(sum, t, subtract, swapped);
        return true;
    }

    bool leftToRight() {
        sum_ = load(0);
        for (std::size_t i = 0; i < in_.operators.size(); ++i) {
            const char op = in_.operators[i];
            const Mat next = load(i + 1);
            if (!(op == '*' ? multiply(sum_, next) : combine(sum_, next, op == '-', false))) return false;
        }
        return true;
    }

    bool byTerms() {
        bool first = true;
        bool subtractAfter = false;  // grouped from the right: whether a '+' now subtracts
        for (std::size_t i = 0; i < in_.matrices.size(); ++i) {
            const char op = i == 0 ? '+' : in_.operators[i - 1];
            Mat term = load(i);
            std::size_t factors = 1;
            for (; i < in_.operators.size() && in_.operators[i] == '*'; ++i, ++factors) {
                if (!multiply(term, load(i + 1))) return false;
            }
            bool subtract = op == '-';
            if (subtract && factors > 1 && s_.productSign == ProductSign::Dropped) subtract = false;
            if (subtract && factors % 2 == 0 && s_.productSign == ProductSign::EveryFactor) subtract = false;
            if (s_.grouping == Grouping::Right) {
                subtract = subtractAfter != subtract;
                subtractAfter = subtract;
            }
            if (first || s_.terms == Terms::LastOnly) {
                sum_ = std::move(term);
            } else if (!combine(sum_, term, subtract, s_.grouping == Grouping::SwappedMinus)) {
                return false;
            }
            if (s_.terms == Terms::FirstOnly) break;
            first = false;
        }
        return true;
    }

    std::string printed() const {
        const auto rows = static_cast<std::size_t>(sum_.rows);
        const auto cols = static_cast<std::size_t>(sum_.cols);
        const bool transposed = s_.layout == Layout::Transposed;
        const bool swapped = s_.layout != Layout::Plain;
        std::string out = std::to_string(swapped ? cols : rows) + " " + std::to_string(swapped ? rows : cols) + "\n";
        const std::size_t lines = transposed ? cols : rows;
        const std::size_t perLine = transposed ? rows : cols;
        for (std::size_t i = 0; i < lines; ++i) {
            for (std::size_t j = 0; j < perLine; ++j) {
                if (j > 0) out += ' ';
                A::print(out, transposed ? sum_.v[j * cols + i] : sum_.v[i * cols + j]);
            }
            out += '\n';
        }
        return out;
    }

    const Input& in_;
    const Structure& s_;
    Mat sum_;
    int64_t work_ = 0;
};

template <class A>
std::optional<std::string> evaluate(const Input& in, const Structure& s) {
    return Evaluation<A>(in, s).result();
}

std::optional<std::string> evaluate(const Input& in, Arithmetic a, const Structure& s) {
    switch (a) {
        case Arithmetic::Wrap32: return evaluate<Wrap32>(in, s);
        case Arithmetic::Wide64: return evaluate<Wide64>(in, s);
        case Arithmetic::Clamped64: return evaluate<Clamped64>(in, s);
        case Arithmetic::Saturating: return evaluate<Saturating>(in, s);
        case Arithmetic::Double: return evaluate<FloatingPoint<double, false>>(in, s);
        case Arithmetic::DoubleCast: return evaluate<FloatingPoint<double, true>>(in, s);
        case Arithmetic::Float: return evaluate<FloatingPoint<float, false>>(in, s);
        case Arithmetic::FloatCast: return evaluate<FloatingPoint<float, true>>(in, s);
    }
    return std::nullopt;
}

struct Reading {
    const char* name;
    const char* sentence;
    Arithmetic arithmetic;
    Structure structure;
};

constexpr const char* kNoWrap =
    "the result differs by a multiple of 2^32: likely arithmetic without 32-bit wrap-around";

// In the order they are tried: where two readings give the same output for
// an input, the one that real solutions more often have comes first, and of
// the readings of the structure the one that differs from the homework's on
// fewer inputs (a '-' before a product ignored before all the operands of
// '-' swapped, which give the same for 0 - 1 * 1): a shrunk case keeps a
// product only when its difference needs one.
const Reading kReadings[] = {
    {"no-wrap", kNoWrap, Arithmetic::Wide64, {}},
    {"saturating",
     "the result matches sums and products that stop at -2147483648 and 2147483647: likely saturating arithmetic "
     "instead of 32-bit wrap-around",
     Arithmetic::Saturating,
     {}},
    {"clamped",
     "the result matches the exact values clamped to -2147483648 and 2147483647: likely wide arithmetic clamped "
     "instead of wrapped around",
     Arithmetic::Clamped64,
     {}},
    {"double",
     "the result matches sums and products in double, which neither wrap nor keep more than 53 bits: likely "
     "floating-point arithmetic",
     Arithmetic::Double,
     {}},
    {"double-to-int",
     "the result matches sums and products in double converted to int (where out of range, -2147483648): likely "
     "floating-point arithmetic",
     Arithmetic::DoubleCast,
     {}},
    {"float",
     "the result matches values, sums and products in float, which keeps 24 bits (2147483647 becomes 2147483648, "
     "off by one near 2^31): likely floating-point arithmetic",
     Arithmetic::Float,
     {}},
    {"float-to-int",
     "the result matches values, sums and products in float converted to int: likely floating-point arithmetic",
     Arithmetic::FloatCast,
     {}},
    {"no-precedence",
     "the result matches every operator applied left to right: likely '*' without precedence (a + b * c computed "
     "as (a + b) * c)",
     Arithmetic::Wrap32,
     {.leftToRight = true}},
    {"product-sign-dropped",
     "the result matches a '-' before a product ignored: likely a - b * c computed as a + b * c",
     Arithmetic::Wrap32,
     {.productSign = ProductSign::Dropped}},
    {"product-sign-every-factor",
     "the result matches a '-' before a product applied to each factor: likely a - b * c computed as "
     "a + (-b) * (-c)",
     Arithmetic::Wrap32,
     {.productSign = ProductSign::EveryFactor}},
    {"grouped-from-right",
     "the result matches the sum grouped from the right: likely a - b + c computed as a - (b + c)",
     Arithmetic::Wrap32,
     {.grouping = Grouping::Right}},
    {"swapped-minus",
     "the result matches the operands of '-' swapped: likely a - b computed as b - a",
     Arithmetic::Wrap32,
     {.grouping = Grouping::SwappedMinus}},
    {"factors-swapped",
     "the result matches each product with its factors swapped: likely a * b computed as b * a",
     Arithmetic::Wrap32,
     {.factorsSwapped = true}},
    {"first-term-only",
     "the result matches the first term alone: likely the terms after it never added",
     Arithmetic::Wrap32,
     {.terms = Terms::FirstOnly}},
    {"last-term-only",
     "the result matches the last term alone: likely each term stored over the sum instead of added to it",
     Arithmetic::Wrap32,
     {.terms = Terms::LastOnly}},
    {"header-read-swapped",
     "the result matches each header read as columns, then rows: likely the dimensions swapped when read",
     Arithmetic::Wrap32,
     {.headerSwapped = true}},
    {"header-printed-swapped",
     "the result is the reference's with its header as columns, then rows: likely the dimensions swapped when "
     "printed",
     Arithmetic::Wrap32,
     {.layout = Layout::HeaderSwapped}},
    {"transposed",
     "the result is the reference's transposed: likely rows and columns swapped when printed",
     Arithmetic::Wrap32,
     {.layout = Layout::Transposed}},
};

// ---- Rules on the cells of a result of the reference's shape.

// Whether the two outputs have the same first line and the same layout (the
// same blanks and newlines in the same places), and every value of `actual`
// that differs from its place in `expected` is one that `explained` accepts.
template <class Explained>
bool cellsDifferOnlyAs(std::string_view expected, std::string_view actual, Explained explained) {
    const std::size_t header = expected.find('\n');
    if (header == std::string_view::npos || actual.substr(0, header + 1) != expected.substr(0, header + 1)) {
        return false;
    }
    std::size_t e = header + 1;
    std::size_t a = header + 1;
    const auto token = [](std::string_view text, std::size_t& p) {
        const std::size_t start = p;
        while (p < text.size() && text[p] != ' ' && text[p] != '\n') ++p;
        return text.substr(start, p - start);
    };
    while (e < expected.size() && a < actual.size()) {
        const std::string_view te = token(expected, e);
        const std::string_view ta = token(actual, a);
        if (te != ta && !explained(te, ta)) return false;
        if (e == expected.size() || a == actual.size() || expected[e] != actual[a]) break;
        ++e;
        ++a;
    }
    return e == expected.size() && a == actual.size();
}

// A decimal integer of any length, modulo 2^32.
std::optional<uint32_t> modulo32(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t v = 0;
    for (const char c : text) {
        if (!isDecimalDigit(c)) return std::nullopt;
        v = v * 10U + static_cast<uint32_t>(c - '0');
    }
    return negative ? 0U - v : v;
}

std::optional<Cause> cellRules(std::string_view expectedOut, std::string_view actualOut) {
    if (cellsDifferOnlyAs(expectedOut, actualOut,
                          [](std::string_view e, std::string_view) { return e == "-2147483648"; })) {
        return Cause{"int-min",
                     "only the values -2147483648 differ: likely its printing or negation (2147483648 does not fit "
                     "in 32 bits)"};
    }
    if (cellsDifferOnlyAs(expectedOut, actualOut, [](std::string_view e, std::string_view a) {
            const std::optional<uint32_t> me = modulo32(e);
            return me && me == modulo32(a);
        })) {
        return Cause{"no-wrap", kNoWrap};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Cause> likelyCause(std::string_view input, std::string_view expectedOut, std::string_view actualOut) {
    if (expectedOut == actualOut) return std::nullopt;
    const std::optional<Input> in = readInput(input);
    if (!in || evaluate(*in, Arithmetic::Wrap32, Structure{}) != expectedOut) return std::nullopt;
    for (const Reading& r : kReadings) {
        if (evaluate(*in, r.arithmetic, r.structure) == actualOut) return Cause{r.name, r.sentence};
    }
    return cellRules(expectedOut, actualOut);
}

}  // namespace genref::checker
