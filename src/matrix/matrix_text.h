// The matrix text format: reading a matrix from the solver's input and
// writing one out.
#pragma once

#include <cstdint>

#include "matrix.h"
#include "text/reader.h"
#include "text/writer.h"

namespace genref {

// Reads one matrix: the header "rows cols" and then the element count's values,
// each by the "%d" rules. Returns 0 on success, -1 when the input is not such a
// matrix (the record then owns nothing). Nothing after the last digit is read.
// The array grows with the values actually read, so a header that claims more
// than the input holds costs no memory. A header with one negative and one
// positive count ends the process with the allocation-failure report.
int matLoad(Reader* in, Matrix* m);

// Told about the values of a matrix while it is read, a run at a time in
// order, so that they can be used while they are still in the cache:
// values [first, first + count) of `m` have just been read. Matrices of 16
// elements or fewer are read without telling: they are in the cache anyway.
struct ValueSink {
    void (*take)(void* context, const Matrix* m, int64_t first, int64_t count);
    void* context;
};

// matLoad that may take over the array of `spare` (then left empty) instead
// of allocating, when that array is at least as large as the first block
// matLoad would allocate, and tells `sink` about the values as they are read.
// `spare` and `sink` may be null.
int matLoadReusing(Reader* in, Matrix* m, Matrix* spare, const ValueSink* sink = nullptr);

// matLoadReusing once the header "rows cols" has been read by the caller.
int matLoadAfterHeader(Reader* in, Matrix* m, int32_t rows, int32_t cols, Matrix* spare,
                       const ValueSink* sink = nullptr);

// Writes the record in the matrix text format.
void matPrint(const Matrix* m, Writer* out);

}  // namespace genref
