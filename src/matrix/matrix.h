// The integer matrix record, its text format and its life cycle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace genref {

class Reader;
class Writer;

// One integer matrix. `values` holds the elements row after row: element
// (i, j) is at index i * cols + j. The record owns its array; whoever holds
// the record releases it exactly once with matFree.
struct Matrix {
    int32_t* values = nullptr;
    int32_t cols = 0;
    int32_t rows = 0;
};

// Number of elements that are read, negated and added: rows * cols in 64-bit
// arithmetic. Zero or negative means the record holds no elements, except that
// two negative counts give |rows| * |cols| elements, which are never written.
inline int64_t matCount(const Matrix* m) { return static_cast<int64_t>(m->rows) * static_cast<int64_t>(m->cols); }

// Byte size of the array for the given counts. Returns false when no array of
// that shape can exist: one negative and one positive count, or a size beyond
// what the address space can hold. A zero count gives zero bytes.
bool matBytes(int32_t rows, int32_t cols, std::size_t* bytes);

// Sets the counts and allocates an uninitialised array for them. Never fails
// towards the caller: an allocation failure ends the process.
void matInit(Matrix* m, int32_t rows, int32_t cols);

// Like matInit, but every element starts as 0.
void matInitZero(Matrix* m, int32_t rows, int32_t cols);

// Makes `dst` an independent copy of `src`. Ends the process on allocation
// failure.
void matCopy(const Matrix* src, Matrix* dst);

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

// Releases the array; a record without one is left alone.
void matFree(Matrix* m);

// Writes the record in the matrix text format.
void matPrint(const Matrix* m, Writer* out);

// The heap behind every matrix array: malloc (or calloc when `zeroed`) and
// realloc; release with free. Null when the heap cannot supply the block.
void* matAllocate(std::size_t bytes, bool zeroed);
void* matReallocate(void* block, std::size_t bytes);

// Writes "ERROR: malloc fail: <op>() line <line> in qelmora5-hw05-genref\n" to
// standard error and exits with -1.
[[noreturn]] void matAllocFail(const char* op, int line);

}  // namespace genref
