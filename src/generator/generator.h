// The random instance generator: writes one random homework instance in the
// solver's input layout, drawing every decision from the platform's rand().
#pragma once

#include <cstdint>
#include <cstdio>

namespace genref {

// Where a generator run draws its numbers and writes its text. The default
// draws from rand() and writes to stdout; tests script the draws.
struct GeneratorContext {
    int (*draw)(void* state);  // one non-negative pseudo-random number per call
    void* state;
    std::FILE* out;
};

GeneratorContext defaultGeneratorContext();

// Seeds rand() with the nanoseconds of the realtime clock.
void set_seed_time();

// Writes one random matrix of the given counts in the matrix text format:
// rows * cols draws in row-major order, none when either count is below 1.
void print_matrix(const GeneratorContext& ctx, int32_t rows, int32_t cols);

// Two matrices of 1 to 10 rows and columns joined by one operator.
void generate_mandatory();
void generate_mandatory(const GeneratorContext& ctx);

// A matrix of 1 to 6 rows and columns, then two to six operations.
void generate_optional();
void generate_optional(const GeneratorContext& ctx);

}  // namespace genref
