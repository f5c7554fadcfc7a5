#include "solver.h"

#include <cstring>

#include "kernel.h"

namespace genref {

namespace {

// Sole owner of one record: releases it when it goes out of scope, on every
// path out of the evaluator. Most records handed on between terms hold no
// array by then; those are let go without a call.
struct Owned {
    Matrix m{};
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (m.values != nullptr) matFree(&m);
    }
    void reset() {
        if (m.values != nullptr) matFree(&m);
        m = Matrix{};
    }
    void takeFrom(Owned& other) {
        reset();
        m = other.m;
        other.m = Matrix{};
    }
    Matrix release() {
        const Matrix out = m;
        m = Matrix{};
        return out;
    }
};

bool sameShape(const Matrix* a, const Matrix* b) { return a->rows == b->rows && a->cols == b->cols; }

// sum[first, first + count) += or -= values[first, first + count).
void combine(Matrix* sum, const int32_t* values, bool subtract, int64_t first, int64_t count) {
    uint32_t* s = reinterpret_cast<uint32_t*>(sum->values) + first;
    const uint32_t* t = reinterpret_cast<const uint32_t*>(values) + first;
    if (subtract) {
        for (int64_t i = 0; i < count; ++i) s[i] -= t[i];
    } else {
        for (int64_t i = 0; i < count; ++i) s[i] += t[i];
    }
}

void combine(Matrix* sum, const Matrix* term, bool subtract) { combine(sum, term->values, subtract, 0, matCount(sum)); }

// What follows a term: the operator before the next term, the end of the
// input, or anything that makes the input bad.
enum class Next { Plus, Minus, End, Bad };

// The operator that ends a term, once scanOperator gave neither '*' nor kBad.
Next endOfTerm(int code) {
    if (code == '+') return Next::Plus;
    if (code == '-') return Next::Minus;
    return Next::End;
}

// What the evaluator keeps from one term to the next: the sum of the terms so
// far; the array of the last term added, for the next term of that shape to
// be read into (so long sums allocate nothing per term); and whether two
// terms' shapes have differed. Such a misfit makes the input bad only once
// the whole input has been read: an allocation failure or another fault
// further on decides first, so the rest is still read and its products still
// allocated, though no longer computed.
struct RunningSum {
    Owned sum;
    Owned spare;
    bool started = false;  // the first term is the sum
    bool misfit = false;
    Diagnosis* why = nullptr;  // told where and why the input is bad, if given

    // Whether the next term still goes into the sum.
    bool adding() const { return started && !misfit; }
};

// Tells `why` of a fault, when given and not told of an earlier one (a misfit
// in the sum comes before the bad input after it). Only the failure paths
// come here.
void tell(Diagnosis* why, const Diagnosis& fault) {
    if (why != nullptr && why->fault == Fault::None) *why = fault;
}

// The input is bad: says where and why, and returns Next::Bad.
Next bad(Diagnosis* why, Fault fault, uint64_t at) {
    tell(why, Diagnosis{.fault = fault, .at = at});
    return Next::Bad;
}

// No matrix where one was wanted: the reader stands at the token that is not
// its next number.
Next noMatrix(const Reader* in, Diagnosis* why) { return bad(why, Fault::Matrix, in->offset()); }

// After a matrix, a byte that is neither a blank, a newline nor an
// operator: the operator scan has just consumed it.
Next notAnOperator(const Reader* in, Diagnosis* why) { return bad(why, Fault::AfterMatrix, in->offset() - 1); }

// Sizes that do not fit: `term` (a term, or a right factor) against `other`
// (the sum, or the product so far).
void tellMisfit(Diagnosis* why, Fault fault, uint64_t at, const Matrix* term, const Matrix* other) {
    tell(why, Diagnosis{.fault = fault,
                        .at = at,
                        .rows = term->rows,
                        .cols = term->cols,
                        .otherRows = other->rows,
                        .otherCols = other->cols});
}

// Terms of this many elements or fewer are read straight into the spare array
// when they have the sum's shape, without matLoad's bookkeeping: long sums of
// small matrices then cost little more than their numbers.
constexpr int64_t kSmallTerm = 16;

// Whether a term of this header is small, of the sum's shape, and can be read
// into the spare array. While terms are added, a spare array is always one of
// the sum's shape: it comes from a term that was added.
bool takesSmall(const RunningSum* s, int32_t rows, int32_t cols) {
    const Matrix* sum = &s->sum.m;
    return s->adding() && rows == sum->rows && cols == sum->cols && s->spare.m.values != nullptr &&
           matCount(sum) <= kSmallTerm;
}

// Adds a term to the running sum while it is read, when the shapes agree:
// the values are still in the cache then. Should the term turn out to be the
// first factor of a product, it is taken back out again.
struct Accumulator {
    Matrix* sum;
    bool subtract;
    bool added = false;  // whether the term went into the sum
    static void take(void* self, const Matrix* term, int64_t first, int64_t count) {
        Accumulator& a = *static_cast<Accumulator*>(self);
        if (!sameShape(a.sum, term)) return;
        combine(a.sum, term->values, a.subtract, first, count);
        a.added = true;
    }
};

// Multiplies out the rest of a chain whose '*' has just been read, its first
// factor (the product so far) in *product: reads the next factor,
// multiplies, and goes on while '*' follows; each product replaces the one
// before. When `compute` is false (the input is bad already) the products
// are still allocated, since an allocation failure would still decide, but
// neither computed nor touched: they take address space, not memory.
// Returns what follows the chain.
Next eval_product(Reader* in, Owned* product, bool compute, Diagnosis* why) {
    // Each step releases a factor and the product before it and asks for two
    // arrays of the same sizes again: the allocator keeps them for that.
    struct KeepReleased {
        KeepReleased() { matKeepReleased(true); }
        ~KeepReleased() { matKeepReleased(false); }
        KeepReleased(const KeepReleased&) = delete;
        KeepReleased& operator=(const KeepReleased&) = delete;
    } keepReleased;
    for (;;) {
        Owned factor;
        if (matLoad(in, &factor.m) != 0) return noMatrix(in, why);
        const Matrix* l = &product->m;
        const Matrix* f = &factor.m;
        if (l->cols != f->rows) {
            tellMisfit(why, Fault::ProductMisfit, in->offset(), f, l);
            return Next::Bad;
        }
        Owned next;
        if (!compute) {
            matInitUntouched(&next.m, l->rows, f->cols);
        } else if (l->cols <= 0) {
            // An empty inner dimension gives zeros; so does every product
            // whose counts are both negative, since such a left factor has no
            // columns.
            matInitZero(&next.m, l->rows, f->cols);
        } else {
            matInit(&next.m, l->rows, f->cols);
            if (l->rows >= 1 && f->cols >= 1) multiply(l->values, f->values, next.m.values, l->rows, l->cols, f->cols);
        }
        factor.reset();
        product->takeFrom(next);

        const int code = in->scanOperator();
        if (code == Reader::kBad) return notAnOperator(in, why);
        if (code != '*') return endOfTerm(code);
    }
}

// Puts a term that has been read whole into the running sum (`added`: its
// values went in while it was read): the first term becomes the sum; a term
// of another shape is a misfit, after which the sum is of no more use and
// terms are dropped.
void put(Reader* in, RunningSum* s, Owned* term, bool added, bool subtract) {
    if (s->misfit) return;
    if (!s->started) {
        s->sum.takeFrom(*term);
        s->started = true;
        return;
    }
    if (!sameShape(&s->sum.m, &term->m)) {
        tellMisfit(s->why, Fault::SumMisfit, in->offset(), &term->m, &s->sum.m);
        s->misfit = true;
        s->sum.reset();
        return;
    }
    if (!added) combine(&s->sum.m, &term->m, subtract);
    s->spare.takeFrom(*term);
}

// The rest of a term whose first matrix, in *first, is followed by '*':
// multiplies out the chain and puts the product into the sum.
Next addProduct(Reader* in, RunningSum* s, Owned* first, bool subtract) {
    const Next next = eval_product(in, first, !s->misfit, s->why);
    if (next == Next::Bad) return Next::Bad;
    put(in, s, first, false, subtract);
    return next;
}

// addTerm once the header of a small term of the sum's shape has been read:
// its values go straight into the spare array, where matLoad would put them
// too, and into the sum once no '*' follows.
Next addSmallTerm(Reader* in, RunningSum* s, bool subtract) {
    int32_t* values = s->spare.m.values;
    const int64_t count = matCount(&s->sum.m);
    for (int64_t i = 0; i < count; ++i) {
        if (!in->readInt(values + i)) return noMatrix(in, s->why);
    }
    const int code = in->scanOperator();
    if (code == Reader::kBad) return notAnOperator(in, s->why);
    if (code != '*') {
        combine(&s->sum.m, values, subtract, 0, count);
        return endOfTerm(code);
    }
    // The first factor of a product, in the array that was spare.
    Owned first;
    first.m = Matrix{.values = values, .cols = s->sum.m.cols, .rows = s->sum.m.rows};
    s->spare.m = Matrix{};
    return addProduct(in, s, &first, subtract);
}

// Reads one term, a matrix and, while '*' follows, the rest of its chain, and
// puts it into the running sum, subtracted when `subtract`. Returns what
// follows the term.
Next addTerm(Reader* in, RunningSum* s, bool subtract) {
    int32_t rows = 0;
    int32_t cols = 0;
    if (!in->readInt(&rows) || !in->readInt(&cols)) return noMatrix(in, s->why);
    if (takesSmall(s, rows, cols)) return addSmallTerm(in, s, subtract);
    Owned term;
    Accumulator accumulator{&s->sum.m, subtract};
    const ValueSink sink{Accumulator::take, &accumulator};
    if (matLoadAfterHeader(in, &term.m, rows, cols, &s->spare.m, s->adding() ? &sink : nullptr) != 0) {
        return noMatrix(in, s->why);
    }
    const int code = in->scanOperator();
    if (code == Reader::kBad) return notAnOperator(in, s->why);
    if (code != '*') {
        put(in, s, &term, accumulator.added, subtract);
        return endOfTerm(code);
    }
    // Not a term after all, but the first factor of a product.
    if (accumulator.added) combine(&s->sum.m, &term.m, !subtract);
    return addProduct(in, s, &term, subtract);
}

}  // namespace

// The terms are read left to right and added to a running sum: with
// wrap-around arithmetic that equals adding them from the right once the
// input has ended.
int eval_sum(Reader* in, Matrix* out, Diagnosis* why) {
    RunningSum s;
    s.why = why;
    bool subtract = false;  // the sign before the term read next
    for (;;) {
        const Next next = addTerm(in, &s, subtract);
        if (next == Next::Bad) return -1;
        if (next == Next::End) break;
        subtract = next == Next::Minus;
    }
    if (s.misfit) return -1;
    *out = s.sum.release();
    return 0;
}

int solveWith(Reader* in, Writer* out, Writer* err, Diagnosis* why) {
    // Owned: an output sink may throw from inside matPrint (the checker's
    // in-process reference stops an output past its limit so), and the
    // result is released all the same.
    Owned result;
    if (eval_sum(in, &result.m, why) != 0) {
        err->putText(kBadInputMessage);
        err->flush();
        return kStatusBadInput;
    }
    matPrint(&result.m, out);
    result.reset();
    if (const int error = out->flush(); error != 0) {
        err->putText(kWriteFailedMessage);
        err->putText(std::strerror(error));
        err->putChar('\n');
        err->flush();
        return kStatusWriteFailed;
    }
    return kStatusOk;
}

int solve() {
    int input = 0;
    int output = 1;
    int error = 2;
    Reader in(Reader::fillFromFd, &input);
    Writer out(Writer::sinkToFd, &output);
    Writer err(Writer::sinkToFd, &error, Writer::kMinRoom);
    return solveWith(&in, &out, &err);
}

}  // namespace genref
