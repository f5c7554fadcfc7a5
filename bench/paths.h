// Which of the program's code paths this process takes on this processor:
// the number scan every reader starts with, the multiply kernel and the way
// matrices' rows are written, each with what the processor lacks for the
// wider ones it passed over. The
// benchmarks print it beside their figures; the solver never does.
#pragma once

#include <string>

namespace genref_bench {

// For example "avx2-blocks (not avx512-blocks: this processor lacks AVX-512F)".
std::string chosenNumberScan();

// For example "avx2 (not avx512: not supported here)".
std::string chosenKernel();

// For example "avx2-eights", or "plain (not avx2-eights: this processor lacks AVX2)".
std::string chosenIntsWriter();

}  // namespace genref_bench
