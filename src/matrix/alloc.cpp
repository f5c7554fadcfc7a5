// Where matrix arrays come from, and what happens when they cannot. These
// functions sit alone in this file, so that an in-process test harness can
// link its own versions in their place.
#include <cstdio>
#include <cstdlib>

#include "matrix.h"

namespace genref {

void* matAllocate(std::size_t bytes, bool zeroed) { return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes); }

void* matReallocate(void* block, std::size_t bytes) { return std::realloc(block, bytes); }

void matAllocFail(const char* op, int line) {
    std::fprintf(stderr, "ERROR: malloc fail: %s() line %d in %s\n", op, line, "qelmora5-hw05-genref");
    std::exit(-1);
}

}  // namespace genref
