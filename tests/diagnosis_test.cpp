// Where and why the solver finds an input bad: every failure path of the
// evaluator, in a table, with the offset it must report. The status and the
// message stay those of any bad input.
#include <gtest/gtest.h>

#include <string>

#include "solver/solver.h"
#include "string_sink.h"

namespace {

using genref::Diagnosis;
using genref::Fault;

struct Solved {
    int status;
    std::string err;
    Diagnosis why;
};

// Runs the solver in memory, with input handed over in pieces of readSize bytes. The reader works
// through a pointer to source, which in turn points into input, so both have to stay alive until
// solveWith returns.
Solved solve(const std::string& input, std::size_t readSize) {
    Solved r;
    testutil::Collect out;
    testutil::Collect err;
    genref::Reader::MemorySource source{input.data(), input.size(), readSize};
    genref::Reader in(genref::Reader::fillFromMemory, &source, readSize);
    genref::Writer o(testutil::Collect::sink, &out);
    genref::Writer e(testutil::Collect::sink, &err);
    r.status = genref::solveWith(&in, &o, &e, &r.why);
    // The writer may still hold the message, so it is flushed before the text is copied. The
    // results in out are not looked at and need no flush.
    e.flush();
    r.err = err.text;
    return r;
}

// 24 values of a 5 x 5 matrix, long enough for the reader's run of numbers.
const std::string kShort25 = "5 5 " + [] {
    std::string v;
    for (int i = 0; i < 24; ++i) v += std::to_string(i % 7) + " ";
    return v;
}();

struct Case {
    const char* name;
    std::string input;
    Fault fault;
    uint64_t at;  // offset, or kEnd for the end of the input
    // Used by the two misfit faults only. rows and cols are the right operand's size, the other
    // pair the left one's: "1 1 5 + 1 2 5 6" gives 1 x 2 against 1 x 1.
    int rows = 0, cols = 0, otherRows = 0, otherCols = 0;
};
// The largest 64-bit value, which no offset in these inputs reaches. The check replaces it by the
// length of the input.
constexpr uint64_t kEnd = ~uint64_t{0};

TEST(Diagnosis, EveryFailurePath) {
    // A syntax fault points at the start of the offending item: in "1 1 99999999999" that is 4,
    // where the number begins. A sum misfit shows only once the operator behind the right operand
    // is read: in "1 1 5 - 2 1 5 6 + x" the "+" is at 16 and the fault at 17, before the "x" is
    // seen. A product misfit is reported right behind the factor: the last value at 32 gives 33.
    const Case cases[] = {
        {"empty", "", Fault::Matrix, 0},
        {"white space only", "  \n\t", Fault::Matrix, kEnd},
        {"a lone number", "1", Fault::Matrix, kEnd},
        {"a letter first", "x 1", Fault::Matrix, 0},
        {"values missing", "2 2 1 2 3", Fault::Matrix, kEnd},
        {"a letter among values", "2 2 1 2 x 4", Fault::Matrix, 8},
        {"a value out of range", "1 1 99999999999", Fault::Matrix, 4},
        {"a long matrix cut short", kShort25, Fault::Matrix, kEnd},
        {"a long matrix with a letter", kShort25 + "y", Fault::Matrix, kShort25.size()},
        {"a tab before the operator", "1 1 5\t+ 1 1 5", Fault::AfterMatrix, 5},
        {"a surplus value", "1 1 5 6", Fault::AfterMatrix, 6},
        {"a carriage return at the end", "1 1 5\r\n", Fault::AfterMatrix, 5},
        {"a trailing operator", "1 1 5 +", Fault::Matrix, kEnd},
        {"two operators", "1 1 5 + + 1 1 5", Fault::Matrix, 8},
        {"a small term cut short", "1 1 5 + 1 1 6 + 1 1 x", Fault::Matrix, 20},
        {"a small term's operator", "1 1 5 + 1 1 6 + 1 1 7\r", Fault::AfterMatrix, 21},
        {"a chain's operator", "1 1 5 * 1 1 5 x", Fault::AfterMatrix, 14},
        {"a chain's factor cut short", "1 1 5 * 1 1", Fault::Matrix, kEnd},
        {"a sum misfit", "1 1 5 + 1 2 5 6", Fault::SumMisfit, kEnd, 1, 2, 1, 1},
        {"a sum misfit, a syntax fault after it", "1 1 5 - 2 1 5 6 + x", Fault::SumMisfit, 17, 2, 1, 1, 1},
        {"a sum misfit of a product", "1 1 5 + 1 1 6 * 1 2 1 2 + 1 1 1", Fault::SumMisfit, 25, 1, 2, 1, 1},
        {"a product misfit", "1 2 5 6 * 1 1 5", Fault::ProductMisfit, kEnd, 1, 1, 1, 2},
        {"a product misfit late in a chain", "1 2 5 6 * 2 2 1 0 0 1 * 3 1 1 2 3 + 1 1 1", Fault::ProductMisfit, 33, 3,
         1, 1, 2},
    };
    for (const Case& c : cases) {
        // One read takes in the whole input; reads of 3 bytes split numbers and matrices across
        // refills. Both must give the same offset, so it has to count from the start of the input
        // and not of the buffer.
        for (const std::size_t readSize : {std::size_t{1} << 20, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
            const Solved r = solve(c.input, readSize);
            EXPECT_EQ(r.status, genref::kStatusBadInput);
            EXPECT_EQ(r.err, genref::kBadInputMessage);
            EXPECT_EQ(r.why.fault, c.fault);
            EXPECT_EQ(r.why.at, c.at == kEnd ? c.input.size() : c.at);
            if (c.fault == Fault::SumMisfit || c.fault == Fault::ProductMisfit) {
                EXPECT_EQ(r.why.rows, c.rows);
                EXPECT_EQ(r.why.cols, c.cols);
                EXPECT_EQ(r.why.otherRows, c.otherRows);
                EXPECT_EQ(r.why.otherCols, c.otherCols);
            }
        }
    }
}

TEST(Diagnosis, NothingOnGoodInput) {
    // The product is 2 x 1 with values 3 and 7, so the 2 x 1 matrix subtracted from it fits, and
    // both kinds of size check pass.
    const Solved r = solve("2 2 1 2 3 4 * 2 1 1 1 - 2 1 3 4", std::size_t{1} << 20);
    EXPECT_EQ(r.status, genref::kStatusOk);
    EXPECT_EQ(r.why.fault, Fault::None);
}

}  // namespace
