// The integer matrix record and its life cycle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/messages.h"

namespace genref {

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

// Like matInit, for an array whose elements are never read nor written (a
// product that need not be computed): its pages are not mapped ahead, so
// beyond its address space it costs no memory.
void matInitUntouched(Matrix* m, int32_t rows, int32_t cols);

// Releases the array; a record without one is left alone.
void matFree(Matrix* m);

// What a new array is for, which decides how its pages are handed out.
enum class ArrayUse {
    Written,    // written whole right away: a large one gets its pages mapped at once
    Zeroed,     // every element 0 (calloc): fresh zero pages stay free until written
    Untouched,  // never read nor written: its pages are left alone
};

// Where every matrix array comes from and goes back to. Each returns null
// when the system cannot supply the block; matReallocate then leaves the old
// block as it was.
void* matAllocate(std::size_t bytes, ArrayUse use);
// An array to be written of `bytes` that may later grow, by matReallocate, up
// to `most` bytes (what a header claims): where it can, the room is reserved
// now, so that growing costs no copy, while memory is still taken only as the
// array grows.
void* matAllocateGrowing(std::size_t bytes, std::size_t most);
void* matReallocate(void* block, std::size_t bytes);
void matRelease(void* block);
// While on, a large array released is kept, with its pages, for the next
// array of its size (a chain of products releases two and asks for two of
// the same size at every step), where the system supports that; turning it
// off gives back whatever is kept. Keeping never raises the memory in use
// beyond what it was as the arrays were released.
void matKeepReleased(bool on);

// Writes the allocation-failure report of `site` to standard error and exits
// with -1.
[[noreturn]] void matAllocFail(AllocSite site);

}  // namespace genref
