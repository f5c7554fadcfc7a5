// Which of the program's code paths this process takes on this processor:
// the number scan every reader starts with and the multiply kernel, each
// with what the processor lacks for the wider ones it passed over. The
// benchmarks print it beside their figures; the solver never does.
#pragma once

#include <string>

namespace genref_bench {

// For example "avx2-blocks (not avx512-blocks: this processor lacks AVX-512F)".
std::string chosenNumberScan();

// For example "avx2 (not avx512: not supported here)".
std::string chosenKernel();

}  // namespace genref_bench
