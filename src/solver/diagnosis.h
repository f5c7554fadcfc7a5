// Where and why an input is bad, as the solver finds it. The solver fills
// one of these, when it is given one, on its failure paths only: evaluating
// an input costs nothing more for it, and a run given none is exactly a run
// without it.
#pragma once

#include <cstdint>

namespace genref {

enum class Fault {
    None,
    Matrix,         // no matrix could be read: `at` stands at or before the token that is not its next number
    AfterMatrix,    // a byte other than a blank, a newline or an operator after a matrix: the byte at `at`
    SumMisfit,      // a term of another size than the sum: found once the term ended, at `at`
    ProductMisfit,  // a right factor whose rows differ from the left factor's columns: read up to `at`
};

struct Diagnosis {
    Fault fault = Fault::None;
    uint64_t at = 0;  // offset in the input
    // Misfits: the term or right factor, and the sum or left factor it met.
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t otherRows = 0;
    int32_t otherCols = 0;
};

}  // namespace genref
