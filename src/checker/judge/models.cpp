#include "checker/judge/models.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "checker/input/matrix_values.h"
#include "checker/judge/program_reading.h"
#include "common/messages.h"

namespace genref::checker {

namespace {

// ---- Arithmetic: the values of a reading, its three operations, and how a
// value is printed. `bad` tells a value that ends the run as bad input.

// The homework's: modulo 2^32.
struct Wrap32 : Modulo32 {
    static bool bad(V /*v*/) { return false; }
    static void print(std::string& out, V v) { out += std::to_string(static_cast<int32_t>(v)); }
};

// The homework's values printed with "%u".
struct Unsigned32 : Wrap32 {
    static void print(std::string& out, V v) { out += std::to_string(v); }
};

// long long: modulo 2^64, which is exact for all but the largest products.
struct Wide64 {
    using V = uint64_t;
    static V from(int32_t x) { return static_cast<V>(static_cast<int64_t>(x)); }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static bool bad(V /*v*/) { return false; }
    static void print(std::string& out, V v) { out += std::to_string(static_cast<int64_t>(v)); }
};

// unsigned long long, printed with "%llu".
struct Unsigned64 : Wide64 {
    static void print(std::string& out, V v) { out += std::to_string(v); }
};

int64_t clamp32(int64_t x) { return x < INT32_MIN ? INT32_MIN : (x > INT32_MAX ? INT32_MAX : x); }
bool within32(int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; }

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
    static bool bad(V /*v*/) { return false; }
    static void print(std::string& out, V v) { out += std::to_string(v); }
};

// Every operation exact, and one that leaves the 32-bit range ends the run
// as bad input. The value kOver marks such a result; it passes on to every
// result made from it, and every value of every matrix goes into some value
// of the result, so the result holds it where any operation overflowed.
struct OverflowIsBad {
    using V = int64_t;
    static constexpr V kOver = INT64_MIN;
    static V from(int32_t x) { return x; }
    static V checked(V exact) { return within32(exact) ? exact : kOver; }
    static V add(V a, V b) { return a == kOver || b == kOver ? kOver : checked(a + b); }
    static V sub(V a, V b) { return a == kOver || b == kOver ? kOver : checked(a - b); }
    static V mul(V a, V b) { return a == kOver || b == kOver ? kOver : checked(a * b); }
    static bool bad(V v) { return v == kOver; }
    static void print(std::string& out, V v) { out += std::to_string(v); }
};

// How a floating-point value becomes the number printed.
enum class Conversion {
    Whole,      // "%.0f"
    ToInt,      // (int)x as x86 converts: out of range, or not a number, gives -2147483648
    Through64,  // (int)(long long)x: out of the 64-bit range 2^63 (whose low 32 bits are 0), then the low 32 bits
};

// Values, sums and products in double or float.
template <class T, Conversion C>
struct FloatingPoint {
    using V = T;
    static V from(int32_t x) { return static_cast<V>(x); }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static bool bad(V /*v*/) { return false; }
    static void print(std::string& out, V v) {
        const double d = static_cast<double>(v);
        if constexpr (C == Conversion::ToInt) {
            out += std::to_string(d >= -2147483648.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN);
        } else if constexpr (C == Conversion::Through64) {
            const int64_t wide =
                d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<int64_t>(d) : INT64_MIN;
            out += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide))));
        } else {
            char text[512];
            std::snprintf(text, sizeof text, "%.0f", d);
            out += text;
        }
    }
};

enum class Arithmetic {
    Wrap32,
    Unsigned32,
    Wide64,
    Unsigned64,
    OverflowIsBad,
    Saturating,
    Clamped64,
    Double,
    DoubleToInt,
    DoubleThrough64,
    Float,
    FloatToInt,
    FloatThrough64,
};

// ---- The structure of a reading: how it groups and signs the terms, how
// it multiplies, which sizes it checks.

enum class Grouping {
    Left,          // the homework's: a - b + c is (a - b) + c
    Right,         // a - b + c as a - (b + c)
    SwappedMinus,  // each '-' as the term minus the sum so far
    AllPlus,       // each '-' as '+'
};
enum class ProductSign {
    Kept,         // the homework's: a - b * c is a - (b * c)
    Dropped,      // a + b * c
    EveryFactor,  // a + (-b) * (-c): the sign of an even count of factors lost
};
enum class ProductRule {
    Matrix,            // the homework's
    CellByCell,        // each cell times the cell in the same place
    SecondTransposed,  // a[i][k] * b[j][k]
    SumKept,           // each cell's sum of products starts where the cell before it ended
    SumKeptPerRow,     // the same, started at 0 for each row
};
enum class Terms { All, FirstOnly, LastOnly };
enum class SumCheck { Shape, RowsOnly, ColumnsOnly, None };

struct Structure {
    bool leftToRight = false;  // every operator as it comes, '*' without precedence
    Grouping grouping = Grouping::Left;
    ProductSign productSign = ProductSign::Kept;
    bool factorsSwapped = false;  // a * b as b * a
    ProductRule product = ProductRule::Matrix;
    Terms terms = Terms::All;
    bool headerSwapped = false;    // each header read as columns, then rows
    bool valuesByColumns = false;  // each matrix's values read column by column
    SumCheck sumCheck = SumCheck::Shape;
    bool productCheckSwapped = false;  // '*' checks the first's rows against the second's columns
};

// ---- How a result is printed and bad input reported.

enum class Layout {
    Plain,           // the homework's
    HeaderSwapped,   // "cols rows", then the rows
    Transposed,      // "cols rows", then the columns as rows
    TrailingBlank,   // a blank after every value
    NoFinalNewline,  // the last line without its line break
};
enum class BadReport {
    Homework,     // the message on standard error, status 100
    OnOutput,     // the message on standard output
    NoNewline,    // the message without its line break
    OwnStatus,    // another status, taken from the program's
    HeaderFirst,  // the result's header written once the first term is read, before the input is found bad
};

struct Printing {
    Layout layout = Layout::Plain;
    bool ownIntMin = false;  // -2147483648 written as the program writes it
    BadReport bad = BadReport::Homework;
};

struct Model {
    ModelInfo info;
    ReadingRules reading = {};
    Arithmetic arithmetic = Arithmetic::Wrap32;
    Structure structure = {};
    Printing printing = {};
};

// ---- Evaluation.

enum class Eval { Done, Bad, Unknown };

// The input, read whole, evaluated under one reading: Done with the result,
// Bad where the reading finds the sizes wrong, Unknown where what it does is
// not known or it takes more than the work limit.
template <class A>
class Evaluation {
public:
    using V = typename A::V;
    using Mat = MatrixValues<A>;

    Evaluation(const ProgramReading& in, const Structure& s) : in_(in), s_(s) {}

    Eval run() {
        const Eval e = s_.leftToRight ? leftToRight() : byTerms();
        if (e != Eval::Done) return e;
        for (const V& x : sum_.v) {
            if (A::bad(x)) return Eval::Bad;
        }
        return Eval::Done;
    }
    const Mat& result() const { return sum_; }

private:
    bool pay(int64_t steps) {
        work_ += steps;
        return work_ <= kModelWorkLimit;
    }

    // The multiply-adds of a product, paid for only when they fit: `cells`
    // (rows times inner count, each below 2^31) times `cols`.
    bool payProduct(int64_t cells, int64_t cols) { return cells <= kModelWorkLimit / cols && pay(cells * cols); }

    std::optional<Mat> load(std::size_t i) {
        const ReadMatrix& m = in_.matrices[i];
        const auto count = static_cast<std::size_t>(m.rows * m.cols);
        if (!pay(static_cast<int64_t>(count))) return std::nullopt;
        Mat out{.rows = s_.headerSwapped ? m.cols : m.rows, .cols = s_.headerSwapped ? m.rows : m.cols, .v = {}};
        out.v.resize(count);
        const auto rows = static_cast<std::size_t>(out.rows);
        const auto cols = static_cast<std::size_t>(out.cols);
        const int32_t* values = in_.values.data() + m.first;
        for (std::size_t k = 0; k < count; ++k) {
            // Column by column, the k-th value read is row k % rows, column k / rows.
            const std::size_t at = s_.valuesByColumns ? (k % rows) * cols + k / rows : k;
            out.v[at] = A::from(values[k]);
        }
        return out;
    }

    // acc = acc * f (or f * acc, factors swapped).
    Eval multiply(Mat& acc, const Mat& f) {
        const Mat& l = s_.factorsSwapped ? f : acc;
        const Mat& r = s_.factorsSwapped ? acc : f;
        if (!(s_.productCheckSwapped ? l.rows == r.cols : l.cols == r.rows)) return Eval::Bad;
        // A check passed by counts that do not fit: the product reads
        // outside its factors.
        if (l.cols != r.rows) return Eval::Unknown;
        if (!payProduct(l.rows * l.cols, r.cols)) return Eval::Unknown;
        if (s_.product == ProductRule::Matrix) {
            acc = product(l, r);
            return Eval::Done;
        }
        const auto rows = static_cast<std::size_t>(l.rows);
        const auto inner = static_cast<std::size_t>(l.cols);
        const auto n = static_cast<std::size_t>(r.cols);
        Mat p{.rows = l.rows, .cols = r.cols, .v = std::vector<V>(rows * n, A::from(0))};
        switch (s_.product) {
            case ProductRule::Matrix: break;
            case ProductRule::CellByCell:
                if (l.rows != r.rows || l.cols != r.cols) return Eval::Unknown;
                for (std::size_t k = 0; k < p.v.size(); ++k) p.v[k] = A::mul(l.v[k], r.v[k]);
                break;
            case ProductRule::SecondTransposed:
                if (r.rows != r.cols) return Eval::Unknown;
                for (std::size_t i = 0; i < rows; ++i) {
                    for (std::size_t j = 0; j < n; ++j) {
                        V s = A::from(0);
                        for (std::size_t k = 0; k < inner; ++k)
                            s = A::add(s, A::mul(l.v[i * inner + k], r.v[j * n + k]));
                        p.v[i * n + j] = s;
                    }
                }
                break;
            case ProductRule::SumKept:
            case ProductRule::SumKeptPerRow: {
                V s = A::from(0);
                for (std::size_t i = 0; i < rows; ++i) {
                    if (s_.product == ProductRule::SumKeptPerRow) s = A::from(0);
                    for (std::size_t j = 0; j < n; ++j) {
                        for (std::size_t k = 0; k < inner; ++k)
                            s = A::add(s, A::mul(l.v[i * inner + k], r.v[k * n + j]));
                        p.v[i * n + j] = s;
                    }
                }
                break;
            }
        }
        acc = std::move(p);
        return Eval::Done;
    }

    // sum = sum + t, sum - t, or (swapped) t - sum, of the sum's shape. A
    // check that lets through a term of another shape: the term's cells in
    // the sum's places where both ways a program may hold a matrix (an array
    // of rows, or one array) give the same; unknown otherwise.
    Eval combine(Mat& sum, const Mat& t, bool subtract, bool swapped) {
        const bool rows = sum.rows == t.rows;
        const bool cols = sum.cols == t.cols;
        switch (s_.sumCheck) {
            case SumCheck::Shape:
                if (!rows || !cols) return Eval::Bad;
                break;
            case SumCheck::RowsOnly:
                if (!rows) return Eval::Bad;
                break;
            case SumCheck::ColumnsOnly:
                if (!cols) return Eval::Bad;
                break;
            case SumCheck::None: break;
        }
        if (t.rows < sum.rows || t.cols < sum.cols || (!cols && sum.rows > 1)) return Eval::Unknown;
        if (!pay(static_cast<int64_t>(sum.v.size()))) return Eval::Unknown;
        if (rows && cols) {
            combineInto(sum, t, subtract, swapped);
            return Eval::Done;
        }
        const auto n = static_cast<std::size_t>(sum.cols);
        const auto tn = static_cast<std::size_t>(t.cols);
        for (std::size_t k = 0; k < sum.v.size(); ++k) {
            V& s = sum.v[k];
            const V x = t.v[k / n * tn + k % n];
            s = !subtract ? A::add(s, x) : (swapped ? A::sub(x, s) : A::sub(s, x));
        }
        return Eval::Done;
    }

    Eval leftToRight() {
        std::optional<Mat> first = load(0);
        if (!first) return Eval::Unknown;
        sum_ = std::move(*first);
        for (std::size_t i = 0; i < in_.operators.size(); ++i) {
            const char op = in_.operators[i];
            const std::optional<Mat> next = load(i + 1);
            if (!next) return Eval::Unknown;
            const Eval e = op == '*' ? multiply(sum_, *next) : combine(sum_, *next, op == '-', false);
            if (e != Eval::Done) return e;
        }
        return Eval::Done;
    }

    Eval byTerms() {
        bool first = true;
        bool subtractAfter = false;  // grouped from the right: whether a '+' now subtracts
        for (std::size_t i = 0; i < in_.matrices.size(); ++i) {
            const char op = i == 0 ? '+' : in_.operators[i - 1];
            std::optional<Mat> term = load(i);
            if (!term) return Eval::Unknown;
            std::size_t factors = 1;
            for (; i < in_.operators.size() && in_.operators[i] == '*'; ++i, ++factors) {
                const std::optional<Mat> f = load(i + 1);
                if (!f) return Eval::Unknown;
                if (const Eval e = multiply(*term, *f); e != Eval::Done) return e;
            }
            bool subtract = op == '-' && s_.grouping != Grouping::AllPlus;
            if (subtract && factors > 1 && s_.productSign == ProductSign::Dropped) subtract = false;
            if (subtract && factors % 2 == 0 && s_.productSign == ProductSign::EveryFactor) subtract = false;
            if (s_.grouping == Grouping::Right) {
                subtract = subtractAfter != subtract;
                subtractAfter = subtract;
            }
            if (first || s_.terms == Terms::LastOnly) {
                sum_ = std::move(*term);
            } else if (const Eval e = combine(sum_, *term, subtract, s_.grouping == Grouping::SwappedMinus);
                       e != Eval::Done) {
                return e;
            }
            if (s_.terms == Terms::FirstOnly) break;
            first = false;
        }
        return Eval::Done;
    }

    const ProgramReading& in_;
    const Structure& s_;
    Mat sum_;
    int64_t work_ = 0;
};

template <class A>
std::string printed(const MatrixValues<A>& m, Layout layout) {
    const auto rows = static_cast<std::size_t>(m.rows);
    const auto cols = static_cast<std::size_t>(m.cols);
    const bool transposed = layout == Layout::Transposed;
    const bool swapped = layout == Layout::HeaderSwapped || transposed;
    std::string out = std::to_string(swapped ? cols : rows) + " " + std::to_string(swapped ? rows : cols) + "\n";
    const std::size_t lines = transposed ? cols : rows;
    const std::size_t perLine = transposed ? rows : cols;
    for (std::size_t i = 0; i < lines; ++i) {
        for (std::size_t j = 0; j < perLine; ++j) {
            if (j > 0 && layout != Layout::TrailingBlank) out += ' ';
            A::print(out, transposed ? m.v[j * cols + i] : m.v[i * cols + j]);
            if (layout == Layout::TrailingBlank) out += ' ';
        }
        out += '\n';
    }
    if (layout == Layout::NoFinalNewline) out.pop_back();
    return out;
}

struct Evaluated {
    Eval eval = Eval::Unknown;
    std::string out;
};

template <class A>
Evaluated evaluate(const ProgramReading& in, const Structure& s, Layout layout) {
    Evaluation<A> e(in, s);
    const Eval eval = e.run();
    return {eval, eval == Eval::Done ? printed(e.result(), layout) : std::string()};
}

Evaluated evaluate(const ProgramReading& in, Arithmetic a, const Structure& s, Layout layout) {
    switch (a) {
        case Arithmetic::Wrap32: return evaluate<Wrap32>(in, s, layout);
        case Arithmetic::Unsigned32: return evaluate<Unsigned32>(in, s, layout);
        case Arithmetic::Wide64: return evaluate<Wide64>(in, s, layout);
        case Arithmetic::Unsigned64: return evaluate<Unsigned64>(in, s, layout);
        case Arithmetic::OverflowIsBad: return evaluate<OverflowIsBad>(in, s, layout);
        case Arithmetic::Saturating: return evaluate<Saturating>(in, s, layout);
        case Arithmetic::Clamped64: return evaluate<Clamped64>(in, s, layout);
        case Arithmetic::Double: return evaluate<FloatingPoint<double, Conversion::Whole>>(in, s, layout);
        case Arithmetic::DoubleToInt: return evaluate<FloatingPoint<double, Conversion::ToInt>>(in, s, layout);
        case Arithmetic::DoubleThrough64: return evaluate<FloatingPoint<double, Conversion::Through64>>(in, s, layout);
        case Arithmetic::Float: return evaluate<FloatingPoint<float, Conversion::Whole>>(in, s, layout);
        case Arithmetic::FloatToInt: return evaluate<FloatingPoint<float, Conversion::ToInt>>(in, s, layout);
        case Arithmetic::FloatThrough64: return evaluate<FloatingPoint<float, Conversion::Through64>>(in, s, layout);
    }
    return {};
}

// ---- The models.

const Model kModels[] = {
    // Arithmetic.
    {.info =
         {"no-wrap",
          "the result matches sums and products in long long, which differ from the homework's by a multiple of 2^32",
          "arithmetic without 32-bit wrap-around"},
     .arithmetic = Arithmetic::Wide64},
    // -2147483648 written its own way differs from the homework on fewer
    // inputs than every negative value written as unsigned.
    {.info = {"int-min", "only the values -2147483648 differ, each written as {}",
              "its printing or negation (2147483648 does not fit in 32 bits)"},
     .printing = {.ownIntMin = true}},
    {.info = {"unsigned-print", "the result matches the homework's values printed as unsigned (-1 as 4294967295)",
              "printing with \"%u\", or values in an unsigned type"},
     .arithmetic = Arithmetic::Unsigned32},
    {.info = {"unsigned-64", "the result matches sums and products in unsigned 64 bits (-1 as 18446744073709551615)",
              "values in unsigned long long or size_t"},
     .arithmetic = Arithmetic::Unsigned64},
    {.info = {"overflow-is-bad-input", "the input is rejected where a sum or product leaves the 32-bit range",
              "an overflow taken for bad input instead of wrapped around"},
     .arithmetic = Arithmetic::OverflowIsBad},
    {.info = {"saturating", "the result matches sums and products that stop at -2147483648 and 2147483647",
              "saturating arithmetic instead of 32-bit wrap-around"},
     .arithmetic = Arithmetic::Saturating},
    {.info = {"clamped", "the result matches the exact values clamped to -2147483648 and 2147483647",
              "wide arithmetic clamped instead of wrapped around"},
     .arithmetic = Arithmetic::Clamped64},
    {.info = {"double", "the result matches sums and products in double, which neither wrap nor keep more than 53 bits",
              "floating-point arithmetic"},
     .arithmetic = Arithmetic::Double},
    {.info = {"double-to-int",
              "the result matches sums and products in double converted to int (where out of range, -2147483648)",
              "floating-point arithmetic"},
     .arithmetic = Arithmetic::DoubleToInt},
    {.info = {"double-through-64",
              "the result matches sums and products in double converted to int through long long, which wraps "
              "around but loses the bits past the 53rd (2147483647 * 2147483647 ends in 0, not 1)",
              "floating-point arithmetic"},
     .arithmetic = Arithmetic::DoubleThrough64},
    {.info = {"float",
              "the result matches values, sums and products in float, which keeps 24 bits (2147483647 becomes "
              "2147483648, off by one near 2^31)",
              "floating-point arithmetic"},
     .arithmetic = Arithmetic::Float},
    {.info = {"float-to-int", "the result matches values, sums and products in float converted to int",
              "floating-point arithmetic"},
     .arithmetic = Arithmetic::FloatToInt},
    {.info = {"float-through-64",
              "the result matches values, sums and products in float converted to int through long long",
              "floating-point arithmetic"},
     .arithmetic = Arithmetic::FloatThrough64},

    // The order and grouping of the operations. Of these, the one that
    // differs from the homework's on fewer inputs comes first (a '-' before
    // a product ignored before all the operands of '-' swapped, which give
    // the same for 0 - 1 * 1): a shrunk case keeps a product only when its
    // difference needs one.
    {.info = {"no-precedence", "the result matches every operator applied left to right",
              "'*' without precedence (a + b * c computed as (a + b) * c)"},
     .structure = {.leftToRight = true}},
    {.info = {"product-sign-dropped", "the result matches a '-' before a product ignored",
              "a - b * c computed as a + b * c"},
     .structure = {.productSign = ProductSign::Dropped}},
    {.info = {"product-sign-every-factor", "the result matches a '-' before a product applied to each factor",
              "a - b * c computed as a + (-b) * (-c)"},
     .structure = {.productSign = ProductSign::EveryFactor}},
    {.info = {"grouped-from-right", "the result matches the sum grouped from the right",
              "a - b + c computed as a - (b + c)"},
     .structure = {.grouping = Grouping::Right}},
    {.info = {"swapped-minus", "the result matches the operands of '-' swapped", "a - b computed as b - a"},
     .structure = {.grouping = Grouping::SwappedMinus}},
    {.info = {"minus-as-plus", "the result matches every '-' between terms taken as '+'",
              "the operator read but every term added"},
     .structure = {.grouping = Grouping::AllPlus}},
    // Where a product's sizes are found wrong by the check of the first's
    // rows against the second's columns, its factors swapped are found
    // wrong too; where they are not, the product is the homework's. The
    // check comes first, so that it can be told at all.
    {.info = {"product-check-swapped",
              "the answer matches '*' that compares the first factor's rows with the second's columns",
              "the wrong counts compared before a product (it needs the first's columns and the second's rows)"},
     .structure = {.productCheckSwapped = true}},
    {.info = {"factors-swapped", "the result matches each product with its factors swapped", "a * b computed as b * a"},
     .structure = {.factorsSwapped = true}},
    {.info = {"product-cell-by-cell", "the result matches '*' as the product of the cells in the same place",
              "the product of matrices computed cell by cell"},
     .structure = {.product = ProductRule::CellByCell}},
    {.info = {"second-factor-transposed",
              "the result matches each product with its second factor transposed (a[i][k] * b[j][k])",
              "the indices of the second factor swapped in the product"},
     .structure = {.product = ProductRule::SecondTransposed}},
    {.info = {"product-sum-kept", "the result matches each cell of a product adding on to the cell before it",
              "the sum of a cell's products not set back to 0 for each cell"},
     .structure = {.product = ProductRule::SumKept}},
    {.info = {"product-sum-kept-per-row",
              "the result matches each cell of a product adding on to the cell before it in its row",
              "the sum of a cell's products set back to 0 only for each row"},
     .structure = {.product = ProductRule::SumKeptPerRow}},
    {.info = {"first-term-only", "the result matches the first term alone", "the terms after it never added"},
     .structure = {.terms = Terms::FirstOnly}},
    {.info = {"last-term-only", "the result matches the last term alone",
              "each term stored over the sum instead of added to it"},
     .structure = {.terms = Terms::LastOnly}},

    // Reading the matrices, and the check of their sizes.
    {.info = {"header-read-swapped", "the result matches each header read as columns, then rows",
              "the dimensions swapped when read"},
     .structure = {.headerSwapped = true}},
    {.info = {"values-read-by-columns", "the result matches each matrix's values read column by column",
              "the indices of the loops that read a matrix swapped"},
     .structure = {.valuesByColumns = true}},
    {.info = {"sum-checks-rows-only", "the answer matches '+' and '-' that compare only the row counts",
              "the column counts not checked before a sum"},
     .structure = {.sumCheck = SumCheck::RowsOnly}},
    {.info = {"sum-checks-columns-only", "the answer matches '+' and '-' that compare only the column counts",
              "the row counts not checked before a sum"},
     .structure = {.sumCheck = SumCheck::ColumnsOnly}},
    {.info = {"sum-unchecked", "the answer matches '+' and '-' that compare no sizes",
              "no check of sizes before a sum"},
     .structure = {.sumCheck = SumCheck::None}},

    // Reading the numbers and what stands between them.
    {.info = {"out-of-range-wraps",
              "the answer matches numbers outside the 32-bit range read as their low 32 bits (2147483648 as "
              "-2147483648)",
              "scanf's \"%d\", which does not report a number out of range"},
     .reading = {.numbers = NumberRule::DecimalWrapping}},
    {.info = {"percent-i", "the answer matches numbers read with \"%i\" (010 as 8, 0x10 as 16)",
              "\"%i\" instead of \"%d\""},
     .reading = {.numbers = NumberRule::Prefixed}},
    {.info = {"no-leading-plus", "the answer matches a '+' before a number taken for bad input",
              "a reader of numbers of its own that knows '-' but not '+'"},
     .reading = {.numbers = NumberRule::NoPlus}},
    {.info = {"any-space-before-operator",
              "the answer matches any white space accepted before an operator or the end (a tab, a carriage return)",
              "\" %c\", which skips every kind of white space"},
     .reading = {.anySpaceBeforeOperator = true}},
    {.info = {"surplus-numbers-dropped", "the answer matches numbers after a complete matrix read and dropped",
              "more numbers than a matrix holds not taken for bad input"},
     .reading = {.surplusDropped = true}},
    {.info = {"final-operator-ignored", "the answer matches an operator at the end of the input ignored",
              "no check that a matrix follows the last operator"},
     .reading = {.endAfterOperator = true}},

    // The layout of the result.
    {.info = {"header-printed-swapped", "the result is the reference's with its header as columns, then rows",
              "the dimensions swapped when printed"},
     .printing = {.layout = Layout::HeaderSwapped}},
    {.info = {"transposed", "the result is the reference's transposed", "rows and columns swapped when printed"},
     .printing = {.layout = Layout::Transposed}},
    {.info = {"trailing-blank", "the result is the reference's with a blank after every value, the last of a row too",
              "printf(\"%d \") for every value"},
     .printing = {.layout = Layout::TrailingBlank}},
    {.info = {"no-final-newline", "the result is the reference's without the line break at its end",
              "the line break written before each row instead of after it"},
     .printing = {.layout = Layout::NoFinalNewline}},

    // Reporting bad input.
    {.info = {"message-on-output", "the message for bad input is on standard output instead of standard error",
              "printf instead of fprintf(stderr, ...)"},
     .printing = {.bad = BadReport::OnOutput}},
    {.info = {"message-without-newline", "the message for bad input ends without its line break",
              "no \\n after \"Error: Chybny vstup!\""},
     .printing = {.bad = BadReport::NoNewline}},
    {.info = {"bad-input-status", "bad input ends with exit status {} instead of 100",
              "another value returned or passed to exit() where the input is found bad"},
     .printing = {.bad = BadReport::OwnStatus}},
    {.info = {"header-before-reading-all",
              "the result's header is written once the first term is read, before the input is found bad",
              "printing before the whole input is read and known to be valid"},
     .printing = {.bad = BadReport::HeaderFirst}},
};

const Model kHomework{.info = {"homework", "", ""}};

// "r c\n" of the first term of what was read, where the reading went past
// it to a '+' or '-' and its factors fit; empty otherwise.
std::string firstTermHeader(const ProgramReading& r) {
    std::size_t last = 0;
    while (last < r.operators.size() && r.operators[last] == '*') ++last;
    if (last >= r.operators.size() || last >= r.matrices.size()) return "";
    // The shape of a chain of products: the first's rows, the last's
    // columns, where each factor's rows are the columns before it.
    for (std::size_t i = 1; i <= last; ++i) {
        if (r.matrices[i].rows != r.matrices[i - 1].cols) return "";
    }
    return std::to_string(r.matrices[0].rows) + " " + std::to_string(r.matrices[last].cols) + "\n";
}

ModelAnswer badAnswer(const Model& m, const ProgramReading& r, const Response& program, std::string* fitted) {
    const std::string message = kBadInputMessage;
    switch (m.printing.bad) {
        case BadReport::Homework: break;
        case BadReport::OnOutput: return {kStatusBadInput, message, ""};
        case BadReport::NoNewline: return {kStatusBadInput, "", message.substr(0, message.size() - 1)};
        case BadReport::OwnStatus:
            if (fitted != nullptr) *fitted = std::to_string(program.status);
            return {program.status, "", message};
        case BadReport::HeaderFirst: return {kStatusBadInput, firstTermHeader(r), message};
    }
    return {kStatusBadInput, "", message};
}

constexpr std::string_view kIntMin = "-2147483648";

// Whether `text` is how "%d" writes some 32-bit value: then a program that
// writes it for -2147483648 computed another value, which is no fault of
// printing.
bool printsAnInt(const std::string& text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::to_string(value) == text;
}

// The homework's output with every value -2147483648 written as the program
// writes the first of them (up to the blank or line break after it), where
// the program's output agrees up to there and that is no other value's
// text.
void ownIntMin(std::string& out, std::string_view program, std::string* fitted) {
    std::size_t at = 0;
    const auto isValue = [&](std::size_t p) {
        return out.compare(p, kIntMin.size(), kIntMin) == 0 && (p == 0 || out[p - 1] == ' ' || out[p - 1] == '\n') &&
               (p + kIntMin.size() == out.size() || out[p + kIntMin.size()] == ' ' || out[p + kIntMin.size()] == '\n');
    };
    while ((at = out.find(kIntMin, at)) != std::string::npos && !isValue(at)) ++at;
    if (at == std::string::npos || program.substr(0, at) != std::string_view(out).substr(0, at)) return;
    const std::size_t end = program.find_first_of(" \n", at);
    const std::string written(program.substr(at, end == std::string_view::npos ? program.size() - at : end - at));
    if (written.empty() || printsAnInt(written)) return;
    if (fitted != nullptr) *fitted = written;
    std::string replaced;
    std::size_t from = 0;
    for (; at != std::string::npos; at = out.find(kIntMin, at)) {
        if (!isValue(at)) {
            ++at;
            continue;
        }
        replaced.append(out, from, at - from);
        replaced += written;
        at += kIntMin.size();
        from = at;
    }
    replaced.append(out, from);
    out = std::move(replaced);
}

}  // namespace

struct ModelRuns::Readings {
    std::string_view input;
    // The homework's reading, which most models share, and the last other
    // one (each is one model's).
    std::optional<ProgramReading> homework;
    ReadingRules otherRules;
    std::optional<ProgramReading> other;

    const ProgramReading& of(const ReadingRules& rules) {
        std::optional<ProgramReading>& kept = rules == ReadingRules{} ? homework : other;
        if (!kept || (&kept == &other && !(otherRules == rules))) {
            kept = readAsProgram(input, rules, kModelWorkLimit);
            if (&kept == &other) otherRules = rules;
        }
        return *kept;
    }

    std::optional<ModelAnswer> answer(const Model& m, const Response& program, std::string* fitted) {
        if (input.size() > kModelInputLimit) return std::nullopt;
        const ProgramReading& r = of(m.reading);
        if (r.end == ReadingEnd::Unmodelled) return std::nullopt;
        const Evaluated e = r.end == ReadingEnd::Whole ? evaluate(r, m.arithmetic, m.structure, m.printing.layout)
                                                       : Evaluated{Eval::Bad, ""};
        if (e.eval == Eval::Unknown) return std::nullopt;
        if (e.eval == Eval::Bad) return badAnswer(m, r, program, fitted);
        ModelAnswer a{kStatusOk, e.out, ""};
        if (m.printing.ownIntMin) ownIntMin(a.out, program.out, fitted);
        return a;
    }
};

std::size_t modelCount() { return std::size(kModels); }
const ModelInfo& modelInfo(std::size_t model) { return kModels[model].info; }

ModelRuns::ModelRuns(std::string_view input) : readings_(std::make_unique<Readings>()) { readings_->input = input; }
ModelRuns::~ModelRuns() = default;

std::optional<ModelAnswer> ModelRuns::homework() { return readings_->answer(kHomework, Response{}, nullptr); }

std::optional<ModelAnswer> ModelRuns::answer(std::size_t model, const Response& program, std::string* fitted) {
    return readings_->answer(kModels[model], program, fitted);
}

}  // namespace genref::checker
