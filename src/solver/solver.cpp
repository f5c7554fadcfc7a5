#include "solver.h"

#include <cstring>

#include "kernel.h"

namespace genref {

namespace {

// Sole owner of one record: releases it when it goes out of scope, on every
// path out of the evaluator.
struct Owned {
    Matrix m{};
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { matFree(&m); }
    void reset() {
        matFree(&m);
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

// Terms of this many elements or fewer skip matLoad when the spare array can
// take them.
constexpr int64_t kSmallTerm = 16;

// Whether a term of `count` elements is small and read straight into the
// spare array: matLoad would reuse that array for such a term too.
bool smallInSpare(const Matrix* spare, int64_t count) {
    return count >= 1 && count <= kSmallTerm && spare->values != nullptr && matCount(spare) >= count;
}

// What addSmallTerms returns when it has read the header of a term of
// another shape.
constexpr int kOtherShape = 1;

// Long sums of small matrices: reads terms of the sum's shape into `values`
// (the spare array, where matLoad would put them too) one after another,
// starting after the header of the first, and adds each to the sum once the
// operator after it is not a '*'. *pending is the operator before the
// current term. Returns kBad; kEnd (every term added); '*' (the term in
// `values` is the first factor of a product); or kOtherShape (*rows and *cols
// hold the header just read).
int addSmallTerms(Reader* in, Matrix* sum, int32_t* values, int* pending, int32_t* rows, int32_t* cols) {
    const int64_t count = matCount(sum);
    for (;;) {
        for (int64_t i = 0; i < count; ++i) {
            if (!in->readInt(values + i)) return Reader::kBad;
        }
        const int code = in->scanOperator();
        if (code == Reader::kBad || code == '*') return code;
        combine(sum, values, *pending == '-', 0, count);
        if (code == Reader::kEnd) return code;
        *pending = code;
        if (!in->readInt(rows) || !in->readInt(cols)) return Reader::kBad;
        if (*rows != sum->rows || *cols != sum->cols) return kOtherShape;
    }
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

}  // namespace

int eval_product(Reader* in, const Matrix* left, Matrix* out, bool compute) {
    Owned partial;  // the product so far, once there is one
    Owned factor;
    const Matrix* l = left;
    for (;;) {
        if (matLoad(in, &factor.m) != 0) return -1;
        const Matrix* f = &factor.m;
        if (l->cols != f->rows) return -1;
        // An empty inner dimension gives zeros; so does every product whose
        // counts are both negative, since such a left factor has no columns.
        Owned next;
        const bool empty = l->cols <= 0;
        if (empty) {
            matInitZero(&next.m, l->rows, f->cols);
        } else {
            matInit(&next.m, l->rows, f->cols);
            if (compute && l->rows >= 1 && f->cols >= 1)
                multiply(l->values, f->values, next.m.values, l->rows, l->cols, f->cols);
        }
        factor.reset();
        partial.takeFrom(next);
        l = &partial.m;

        const int code = in->scanOperator();
        if (code == '*') continue;
        if (code == Reader::kBad) return -1;
        *out = partial.release();
        return code;
    }
}

// The terms are read left to right and added to a running sum: with
// wrap-around arithmetic that equals adding them from the right once the input
// has ended. Two terms of different shapes make the input bad, but only at its
// end: the rest is still read and its products still formed, since an
// allocation failure or another fault further on decides first.
int eval_sum(Reader* in, Matrix* out) {
    Owned sum;
    Owned term;
    Owned product;
    Owned spare;  // the array of a term already added, for the next one to use
    bool haveSum = false;
    bool mismatch = false;
    int pending = 0;  // the operator before the current term, 0 for the first
    int32_t rows = 0;
    int32_t cols = 0;
    bool haveHeader = false;  // the current term's header is read already
    for (;;) {
        if (!haveHeader && (!in->readInt(&rows) || !in->readInt(&cols))) return -1;
        haveHeader = false;
        const bool accumulate = haveSum && !mismatch;
        bool added = false;
        int code = 0;
        if (accumulate && rows == sum.m.rows && cols == sum.m.cols && smallInSpare(&spare.m, matCount(&sum.m))) {
            code = addSmallTerms(in, &sum.m, spare.m.values, &pending, &rows, &cols);
            if (code == Reader::kBad) return -1;
            if (code == Reader::kEnd) break;
            if (code == kOtherShape) {
                haveHeader = true;
                continue;
            }
            term.m = Matrix{.values = spare.m.values, .cols = cols, .rows = rows};
            spare.m = Matrix{};
        } else {
            Accumulator accumulator{&sum.m, pending == '-'};
            const ValueSink sink{Accumulator::take, &accumulator};
            if (matLoadAfterHeader(in, &term.m, rows, cols, &spare.m, accumulate ? &sink : nullptr) != 0) return -1;
            added = accumulator.added;
            code = in->scanOperator();
            if (code == Reader::kBad) return -1;
        }
        const bool subtract = pending == '-';
        if (code == '*') {
            if (added) combine(&sum.m, &term.m, !subtract);  // not a term after all
            added = false;
            code = eval_product(in, &term.m, &product.m, !mismatch);
            if (code == -1) return -1;
            term.takeFrom(product);
        }
        if (mismatch) {
            term.reset();
        } else if (!haveSum) {
            sum.takeFrom(term);
            haveSum = true;
        } else if (sameShape(&sum.m, &term.m)) {
            if (!added) combine(&sum.m, &term.m, subtract);
            spare.takeFrom(term);
        } else {
            mismatch = true;
            sum.reset();
            term.reset();
        }
        if (code == Reader::kEnd) break;
        pending = code;
    }
    if (mismatch) return -1;
    *out = sum.release();
    return 0;
}

int solveWith(Reader* in, Writer* out, Writer* err) {
    Matrix result{};
    if (eval_sum(in, &result) != 0) {
        err->putText(kBadInputMessage);
        err->flush();
        return kStatusBadInput;
    }
    matPrint(&result, out);
    matFree(&result);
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
