/*
 * Writes random matrix expressions as text: a matrix, then an operator line and a further matrix,
 * once or several times. Shapes, operators and values all come from one sequence of draws in the
 * context, and a matrix's shape is settled before its values are drawn. Moving, adding or dropping
 * a draw therefore changes everything after it. Without set_seed_time first, the overloads that
 * take no context repeat the same instance in every run.
 */
#include "generator.h"

#include <cstdlib>
#include <ctime>

namespace genref {

namespace {

int drawFromRand(void*) { return std::rand(); }

// One draw reduced modulo n: 0 to n - 1.
int32_t drawModulo(const GeneratorContext& ctx, int32_t n) { return ctx.draw(ctx.state) % n; }

// Operator codes 0, 1, 2.
char operatorFor(int32_t code) { return code == 0 ? '*' : code == 1 ? '+' : '-'; }

}  // namespace

GeneratorContext defaultGeneratorContext() { return GeneratorContext{drawFromRand, nullptr, stdout}; }

void set_seed_time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::srand(static_cast<unsigned>(now.tv_nsec));
}

void print_matrix(const GeneratorContext& ctx, int32_t rows, int32_t cols) {
    std::fprintf(ctx.out, "%d %d\n", rows, cols);
    if (rows < 1) return;
    // Rows without columns still get one empty line each, with no draw made.
    if (cols < 1) {
        for (int32_t i = 0; i < rows; ++i) std::putc('\n', ctx.out);
        return;
    }
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            // Values run from -50 to 49: a draw of 199 leaves 99 and gives 49.
            const int32_t value = drawModulo(ctx, 100) - 50;
            if (j > 0) std::putc(' ', ctx.out);
            std::fprintf(ctx.out, "%d", value);
        }
        std::putc('\n', ctx.out);
    }
}

void generate_mandatory(const GeneratorContext& ctx) {
    const int32_t aRows = drawModulo(ctx, 10) + 1;
    const int32_t aCols = drawModulo(ctx, 10) + 1;
    const char op = operatorFor(drawModulo(ctx, 3));
    int32_t bRows = aRows;
    int32_t bCols = aCols;
    if (op == '*') {
        bRows = aCols;
        bCols = drawModulo(ctx, 10) + 1;
    }
    // Drawn for every instance; the replacement shape may still fit by chance.
    if (drawModulo(ctx, 5) == 0) {  // now and then a B that need not fit
        bRows = drawModulo(ctx, 10) + 1;
        bCols = drawModulo(ctx, 10) + 1;
    }
    print_matrix(ctx, aRows, aCols);
    std::fprintf(ctx.out, "%c\n", op);
    print_matrix(ctx, bRows, bCols);
}

void generate_optional(const GeneratorContext& ctx) {
    const int32_t operations = drawModulo(ctx, 5) + 2;
    const int32_t fRows = drawModulo(ctx, 6) + 1;
    const int32_t fCols = drawModulo(ctx, 6) + 1;
    print_matrix(ctx, fRows, fCols);
    for (int32_t i = 0; i < operations; ++i) {
        const char op = operatorFor(drawModulo(ctx, 3));
        // Shaped after the first matrix, so that every chain fits.
        int32_t rows = op == '*' ? fCols : fRows;
        // After a 3 by 2 first matrix, '*' takes a 2 by 2 operand and '+' or '-' a 3 by 2 one, so
        // every product stays 3 by 2.
        int32_t cols = fCols;
        if (drawModulo(ctx, 20) == 0) {  // now and then an operand that need not fit
            rows = drawModulo(ctx, 6) + 1;
            cols = drawModulo(ctx, 6) + 1;
        }
        std::fprintf(ctx.out, "%c\n", op);
        print_matrix(ctx, rows, cols);
    }
}

void generate_mandatory() { generate_mandatory(defaultGeneratorContext()); }
void generate_optional() { generate_optional(defaultGeneratorContext()); }

}  // namespace genref
