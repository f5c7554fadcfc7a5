// The reference solver: evaluates the matrix expression on its input and
// writes the resulting matrix.
#pragma once

#include "common/messages.h"
#include "matrix/matrix_text.h"
#include "solver/diagnosis.h"
#include "text/reader.h"
#include "text/writer.h"

namespace genref {

// Evaluates the whole input. Returns 0 with the result in *out, owned by the
// caller, or -1 for bad input with *out empty; then, when `why` is given, it
// says where and why the input is bad (the first fault in reading order).
int eval_sum(Reader* in, Matrix* out, Diagnosis* why = nullptr);

// One solver run over the given input and outputs; returns the exit status:
// kStatusOk after the result, kStatusBadInput after the bad-input message,
// kStatusWriteFailed when the result could not be written. `why`, when given,
// is filled as by eval_sum.
int solveWith(Reader* in, Writer* out, Writer* err, Diagnosis* why = nullptr);

// solveWith on standard input, output and error.
int solve();

}  // namespace genref
