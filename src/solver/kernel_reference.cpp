/*
 * Builds each row of C from zero by adding up the rows of B, scaled by A's elements.
 */
#include "kernel.h"

namespace genref {

void multiplyReference(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    for (int64_t i = 0; i < m; ++i) {
        uint32_t* row = reinterpret_cast<uint32_t*>(c + i * n);
        for (int64_t j = 0; j < n; ++j) row[j] = 0;
        for (int64_t p = 0; p < k; ++p) {
            const uint32_t scale = static_cast<uint32_t>(a[i * k + p]);
            const int32_t* brow = b + p * n;
            // Unsigned, since signed overflow is undefined: 65536 * 65536 wraps to 0 here.
            for (int64_t j = 0; j < n; ++j) row[j] += scale * static_cast<uint32_t>(brow[j]);
        }
    }
}

}  // namespace genref
