/*
 * Reports a failed allocation on stderr, then ends the process.
 */
#include <cstdio>
#include <cstdlib>

#include "matrix.h"

namespace genref {

void matAllocFail(const char* op, int line) {
    std::fprintf(stderr, "ERROR: malloc fail: %s() line %d in %s\n", op, line, "qelmora5-hw05-genref");
    // A POSIX parent sees status 255.
    std::exit(-1);
}

}  // namespace genref
