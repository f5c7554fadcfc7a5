#include "kernel.h"

namespace genref {

void multiply(const int32_t* a, const int32_t* b, int32_t* c, int64_t m, int64_t k, int64_t n) {
    multiplyReference(a, b, c, m, k, n);
}

}  // namespace genref
