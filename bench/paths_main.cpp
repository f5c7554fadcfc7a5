// Prints which number scan, which multiply kernel and which writer of rows
// the program takes on this processor, one line each, for
// bench/run_workloads.sh's header.
#include <cstdio>

#include "paths.h"

int main() {
    std::printf("number scan: %s\nmultiply kernel: %s\nnumber writer: %s\n", genref_bench::chosenNumberScan().c_str(),
                genref_bench::chosenKernel().c_str(), genref_bench::chosenIntsWriter().c_str());
    return 0;
}
