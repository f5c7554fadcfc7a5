#include "matrix.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace genref {

namespace {

constexpr std::size_t kMaxBytes = static_cast<std::size_t>(PTRDIFF_MAX);

}  // namespace

bool matBytes(int32_t rows, int32_t cols, std::size_t* bytes) {
    if (rows == 0 || cols == 0) {
        *bytes = 0;
        return true;
    }
    if ((rows < 0) != (cols < 0)) return false;
    const uint64_t r = rows < 0 ? 0u - static_cast<uint64_t>(rows) : static_cast<uint64_t>(rows);
    const uint64_t c = cols < 0 ? 0u - static_cast<uint64_t>(cols) : static_cast<uint64_t>(cols);
    const uint64_t elements = r * c;  // at most 2^62
    if (elements > kMaxBytes / sizeof(int32_t)) return false;
    *bytes = static_cast<std::size_t>(elements * sizeof(int32_t));
    return true;
}

namespace {

// Sets the counts and allocates the array; ends the process when it cannot.
void initArray(Matrix* m, int32_t rows, int32_t cols, ArrayUse use) {
    std::size_t bytes = 0;
    if (!matBytes(rows, cols, &bytes)) matAllocFail(kAllocInMatInit);
    m->rows = rows;
    m->cols = cols;
    m->values = nullptr;
    if (bytes == 0) return;
    m->values = static_cast<int32_t*>(matAllocate(bytes, use));
    if (m->values == nullptr) matAllocFail(kAllocInMatInit);
}

}  // namespace

void matInit(Matrix* m, int32_t rows, int32_t cols) { initArray(m, rows, cols, ArrayUse::Written); }

// calloc hands out fresh zero pages untouched, so a large product of an empty
// inner dimension costs memory only where it is later written.
void matInitZero(Matrix* m, int32_t rows, int32_t cols) { initArray(m, rows, cols, ArrayUse::Zeroed); }

// The same failure as matInit where the array cannot be had; where it can,
// nothing touches its pages.
void matInitUntouched(Matrix* m, int32_t rows, int32_t cols) { initArray(m, rows, cols, ArrayUse::Untouched); }

void matFree(Matrix* m) {
    if (m->values != nullptr) matRelease(m->values);
    m->values = nullptr;
}

}  // namespace genref
