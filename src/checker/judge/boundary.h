// Where a difference that depends on size begins: the shrunk case tried
// again with fewer terms (or factors), rows or columns, down to the largest
// that passes, and then with blank lines before that one, to tell a size in
// bytes from a count; for instance
//   passes with 100 rows, fails with 101 rows: likely a fixed limit of 100
//   passes with 65 537 bytes of input, fails with 65 538 bytes: likely a
//   fixed input buffer of 64 KiB
//   passes with a line of 1023 bytes, fails with a line of 1024 bytes:
//   likely a fixed line buffer of 1 KiB
//   passes with a result of 1024 x 1022, fails with a result of 1024 x 1023
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "checker/judge/hint.h"
#include "checker/judge/verdict.h"

namespace genref::checker {

// What the program did on an input: its verdict against the reference, and
// its CPU time.
struct Tried {
    Verdict verdict;
    double cpuSeconds = 0;
};

// Runs the program on an input, alone.
using Verdicts = std::function<Tried(const std::string& text)>;

// Whether a cut may be tried at all: one that shrinking would not try (a
// valid input made bad, say) counts for nothing.
using CutAllowed = std::function<bool(const std::string& cut)>;

// What a boundary counts. Terms are those of the sum (a product counts as
// one); factors those of an input that is a lone product.
// LineBytes: the bytes of the input's longest line, its line break
// included.
enum class BoundaryUnit { Terms, Factors, Rows, Columns, Bytes, LineBytes };

// The unit's name for scripts: "terms", "factors", "rows", "columns",
// "bytes", "line-bytes".
const char* unitName(BoundaryUnit unit);

struct Boundary {
    BoundaryUnit unit = BoundaryUnit::Terms;
    int64_t passes = 0;  // the largest count tried that agrees
    int64_t fails = 0;   // the smallest count known to differ as the case does
    // Bytes: the white space at the end of the input that passes, which a
    // fixed buffer drops without harm.
    int64_t trailingSpace = 0;
    // A difference of time: the program's CPU time on the cut that passes,
    // and on the cut to half as many (`quarter` of the case's count), where
    // they were measured (0: not).
    double passesSeconds = 0;
    int64_t quarter = 0;
    double quarterSeconds = 0;
    // A crash or a status at a count: the cuts that passed and failed there,
    // and the model that explains both sides where one does (a matrix kept on
    // the stack, local_arrays.h), which is then its hint.
    std::string passingCut = {};
    std::string failingCut = {};
    std::optional<Hint> model = {};
    // A lone product whose factors pass alone and fail together, cut by its
    // rows or columns: what the count changes is the result's cells, and the
    // boundary is said as the result's shape on either side.
    bool ofResult = false;
    // A crash or a limit that varies from run to run: the count of the case
    // kept, above `fails`, from which it showed the difference on every run
    // alone (0: none said).
    int64_t everyRunFrom = 0;
};

// The boundary of a crash, a time limit or an exit status on `text`, a
// whole expression of matrices with rows and columns as the checker reads
// it (ExpressionText), that differs as `v` says: the first of terms (or
// factors), rows and columns whose cut agrees, each cut laid out plainly.
// For a crash or a status a bisection of a few dozen runs at most finds the
// count; then the cut that passes is tried with blank lines before it, as
// long as the cut that fails, and where that fails too the boundary is in
// bytes, bisected on the blank lines; else with its longest line made as
// long (blanks at its end, or zeros before its last number), for a
// boundary in the bytes of a line. A lone product whose first factor passes
// alone is then cut by its columns and its rows: the boundary of its
// result's shape (`ofResult`). For
// a time limit only half the count is tried (a try that fails takes the
// whole limit), and a quarter for how the time grows. Only cuts that
// `admissible` lets through count (so that a cut product whose sizes no
// longer fit is not taken for one that passes). None when the input does
// not read as such or no cut agrees.
std::optional<Boundary> findBoundary(const std::string& text, const Verdict& v, const Verdicts& verdictOf,
                                     const CutAllowed& admissible);

// The count of `unit` in `text`, a whole expression as findBoundary reads
// it (the largest of its matrices' rows or columns); 0 where it is not one.
int64_t boundaryCount(const std::string& text, BoundaryUnit unit);

// `text` cut to `k` of the unit, as findBoundary cuts it (1 <= k <= its
// count), laid out plainly; empty where it is no whole expression.
std::string boundaryCut(const std::string& text, BoundaryUnit unit, int64_t k);

// What moves from run to run where a difference of `v`'s kind shows on
// some runs of an input and not on others: "the stack's start moves from
// run to run" (`stack`: a crash of the stack's size), "its time varies from
// run to run".
std::string whatVaries(const Verdict& v, bool stack);

// What the boundary shows and what it likely comes of: "passes with 100
// rows, fails with 101 rows" and "a fixed limit of 100".
Hint describeBoundary(const Boundary& b, const Verdict& v);

}  // namespace genref::checker
