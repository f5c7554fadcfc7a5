// Prints which number scan and which multiply kernel the program takes on
// this processor, one line each, for bench/run_workloads.sh's header.
#include <cstdio>

#include "paths.h"

int main() {
    std::printf("number scan: %s\nmultiply kernel: %s\n", genref_bench::chosenNumberScan().c_str(),
                genref_bench::chosenKernel().c_str());
    return 0;
}
