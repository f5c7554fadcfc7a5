/*
 * Describes the number scan and the multiply kernel in use, walking from the widest candidate down
 * to the chosen one and listing in brackets those passed over.
 */
#include "paths.h"

#include "solver/kernel.h"
#include "text/number_scans.h"

namespace genref_bench {

std::string chosenNumberScan() {
    const genref::NumberScan best = genref::bestNumberScan();
    // Stays empty when the widest scan is chosen, which leaves the name without brackets.
    std::string passed;
    // Down the chain of stand-ins that bestNumberScan follows.
    for (genref::NumberScan scan = genref::kWidestNumberScan; scan != best; scan = genref::simplerNumberScan(scan)) {
        passed += std::string(passed.empty() ? " (not " : "; not ") + genref::numberScanName(scan) +
                  ": this processor (or build) lacks " + genref::numberScanLack(scan);
    }
    return genref::numberScanName(best) + passed + (passed.empty() ? "" : ")");
}

std::string chosenKernel() {
    const genref::KernelVariant best = genref::bestKernel();
    std::string passed;
    // The wider variants that bestKernel tries first, the widest first.
    for (const genref::KernelVariant variant : {genref::KernelVariant::Avx512, genref::KernelVariant::Avx2}) {
        // A choice outside this list never matches, so both get named: " (not avx512, not avx2:
        // not supported here)".
        if (variant == best) break;
        passed += std::string(passed.empty() ? " (not " : ", not ") + genref::kernelName(variant);
    }
    return genref::kernelName(best) + passed + (passed.empty() ? "" : ": not supported here)");
}

}  // namespace genref_bench
