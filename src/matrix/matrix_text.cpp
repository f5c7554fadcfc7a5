#include "matrix_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace genref {

namespace {

// Values read before the array first grows (its first capacity): enough for
// a 1000 x 1000 matrix at once, small enough that a header claiming billions
// costs little.
constexpr int64_t kFirstCapacity = int64_t{1} << 20;

constexpr std::size_t kMaxBytes = static_cast<std::size_t>(PTRDIFF_MAX);

// Matrices this small are read a number at a time, without a sink.
constexpr int64_t kSmallMatrix = 16;

// Values read between two calls of a sink: small enough to be still in the
// first-level cache when it takes them.
constexpr int64_t kSinkRun = 4096;

}  // namespace

int matLoad(Reader* in, Matrix* m) { return matLoadReusing(in, m, nullptr); }

int matLoadReusing(Reader* in, Matrix* m, Matrix* spare, const ValueSink* sink) {
    int32_t rows = 0;
    int32_t cols = 0;
    if (!in->readInt(&rows) || !in->readInt(&cols)) return -1;
    return matLoadAfterHeader(in, m, rows, cols, spare, sink);
}

int matLoadAfterHeader(Reader* in, Matrix* m, int32_t rows, int32_t cols, Matrix* spare, const ValueSink* sink) {
    if ((rows < 0 && cols > 0) || (rows > 0 && cols < 0)) matAllocFail(kAllocInMatLoad);
    m->cols = cols;
    m->rows = rows;
    m->values = nullptr;
    const int64_t count = matCount(m);
    if (count <= 0) return 0;

    // The array doubles as values arrive, up to the element count. The record
    // always holds the current array, so whoever owns the record can free it.
    int64_t capacity = count < kFirstCapacity ? count : kFirstCapacity;
    if (spare != nullptr && spare->values != nullptr && matCount(spare) >= capacity) {
        capacity = matCount(spare) < count ? matCount(spare) : count;
        m->values = spare->values;
        *spare = Matrix{};
    } else {
        // The size the header claims, for the allocator to reserve where it
        // can; beyond the address space, no size at all.
        std::size_t claimed = 0;
        if (!matBytes(rows, cols, &claimed)) claimed = SIZE_MAX;
        m->values =
            static_cast<int32_t*>(matAllocateGrowing(static_cast<std::size_t>(capacity) * sizeof(int32_t), claimed));
        if (m->values == nullptr) matAllocFail(kAllocInMatLoad);
    }
    int64_t have = 0;
    if (count <= kSmallMatrix) {  // small matrices: no block machinery, no sink
        for (; have < count; ++have) {
            if (!in->readInt(m->values + have)) {
                matFree(m);
                return -1;
            }
        }
        return 0;
    }
    for (;;) {
        if (sink == nullptr) {
            have += in->readInts(m->values + have, capacity - have);
        } else {
            while (have < capacity) {
                const int64_t want = capacity - have < kSinkRun ? capacity - have : kSinkRun;
                const int64_t got = in->readInts(m->values + have, want);
                if (got < want) break;
                sink->take(sink->context, m, have, got);
                have += got;
            }
        }
        if (have < capacity) {
            matFree(m);
            return -1;
        }
        if (have == count) return 0;
        const int64_t grown = count - capacity < capacity ? count : 2 * capacity;
        if (static_cast<uint64_t>(grown) > kMaxBytes / sizeof(int32_t)) matAllocFail(kAllocInMatLoad);
        void* larger = matReallocate(m->values, static_cast<std::size_t>(grown) * sizeof(int32_t));
        if (larger == nullptr) matAllocFail(kAllocInMatLoad);
        m->values = static_cast<int32_t*>(larger);
        capacity = grown;
    }
}

void matPrint(const Matrix* m, Writer* out) {
    char* p = out->room(2 * kIntRoom + 2);
    p = writeInt(p, m->rows);
    *p++ = ' ';
    p = writeInt(p, m->cols);
    *p++ = '\n';
    out->commit(p);
    if (m->rows < 1) return;
    if (m->cols < 1) {
        for (int32_t left = m->rows; left > 0;) {
            const int32_t chunk =
                left < static_cast<int32_t>(Writer::kMinRoom) ? left : static_cast<int32_t>(Writer::kMinRoom);
            char* q = out->room(static_cast<std::size_t>(chunk));
            std::memset(q, '\n', static_cast<std::size_t>(chunk));
            out->commit(q + chunk);
            left -= chunk;
        }
        return;
    }
    const int32_t* row = m->values;
    for (int32_t i = 0; i < m->rows; ++i, row += m->cols) out->putInts(row, m->cols, '\n');
}

}  // namespace genref
