/*
 * Turns the choices made by the solver and text code into one-line descriptions, asking for the
 * choice in use and then naming the wider options passed over.
 */
#include "paths.h"

#include <cstring>

#include "solver/kernel.h"
#include "text/number_scans.h"
#include "text/writer.h"

namespace genref_bench {

std::string chosenNumberScan() {
    const genref::NumberScan best = genref::bestNumberScan();
    // Ends only on reaching `best`, so `best` must lie on the chain from the widest scan.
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
        // If neither listed variant is best, both are named: "(not ..., not ...: not supported
        // here)".
        if (variant == best) break;
        passed += std::string(passed.empty() ? " (not " : ", not ") + genref::kernelName(variant);
    }
    return genref::kernelName(best) + passed + (passed.empty() ? "" : ": not supported here)");
}

std::string chosenIntsWriter() {
    const char* name = genref::intsWriterName();
    // Matched by text: should the plain writer's name change, the reason silently disappears from
    // the output.
    if (std::strcmp(name, "plain") == 0) return "plain (not avx2-eights: this processor (or build) lacks AVX2)";
    return name;
}

}  // namespace genref_bench
