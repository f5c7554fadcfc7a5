// The reference solver: evaluates the matrix expression on its input and
// writes the resulting matrix.
#pragma once

#include "common/messages.h"
#include "matrix/matrix_text.h"
#include "text/reader.h"
#include "text/writer.h"

namespace genref {

// Evaluates the whole input. Returns 0 with the result in *out, owned by the
// caller, or -1 for bad input with *out empty.
int eval_sum(Reader* in, Matrix* out);

// One solver run over the given input and outputs; returns the exit status:
// kStatusOk after the result, kStatusBadInput after the bad-input message,
// kStatusWriteFailed when the result could not be written.
int solveWith(Reader* in, Writer* out, Writer* err);

// solveWith on standard input, output and error.
int solve();

}  // namespace genref
