// The reasons the checker gives for bad input: the solver says what fault
// it found and where, the checker's own reading of the input finds the same
// fault at the same place and puts it in words. Every bad instance of the
// families is read both ways.
#include <gtest/gtest.h>

#include <string>

#include "checker/families/families.h"
#include "checker/judge/explain.h"
#include "checker/reference/reference.h"

namespace {

using genref::Fault;
using genref::checker::allFamilies;
using genref::checker::Expected;
using genref::checker::explainRejection;
using genref::checker::FirstFault;
using genref::checker::readForFaults;
using genref::checker::solveInProcess;

const char* faultName(Fault f) {
    switch (f) {
        case Fault::None: return "None";
        case Fault::Matrix: return "Matrix";
        case Fault::AfterMatrix: return "AfterMatrix";
        case Fault::SumMisfit: return "SumMisfit";
        case Fault::ProductMisfit: return "ProductMisfit";
    }
    return "?";
}

TEST(Explain, TheSolverAndTheReadingAgreeOnEveryBadInstance) {
    int bad = 0;
    for (const auto& family : allFamilies()) {
        const int64_t n = family.count(60);
        // The long families' instances are big: a few of them do.
        const int64_t step = std::string(family.name) == "long" || std::string(family.name) == "sizes" ? 5 : 1;
        for (int64_t i = 0; i < n; i += step) {
            const auto instance = family.make(17, i);
            const Expected e = solveInProcess(instance.text);
            if (e.skipped || e.status != 100) continue;
            ++bad;
            SCOPED_TRACE(std::string(family.name) + " #" + std::to_string(i + 1) + ": " + instance.label);
            const FirstFault r = readForFaults(instance.text);
            EXPECT_EQ(faultName(r.fault), std::string(faultName(e.diagnosis.fault)));
            EXPECT_EQ(r.at, e.diagnosis.at);
            EXPECT_EQ(explainRejection(instance.text, e.diagnosis), r.reason);
            EXPECT_FALSE(r.reason.empty());
        }
    }
    EXPECT_GT(bad, 100);
}

// Where the reading finds the first fault, whether the input keeps to the
// homework's rules as far as it is read, and whether the reference ends with
// its allocation report instead.
TEST(Explain, TheFirstFaultInReadingOrder) {
    struct Case {
        const char* input;
        Fault fault;
        uint64_t at;
        bool withinRules;
        bool allocationReport;
    };
    const Case cases[] = {
        {"1 1 5 \n+ 1 1 6\n", Fault::None, 0, true, false},
        {"1 1 5 \t+1 1 5", Fault::AfterMatrix, 6, true, false},
        {"1 1 5\r\n", Fault::AfterMatrix, 5, true, false},
        {"0 1 + 1 1 5", Fault::SumMisfit, 11, false, false},
        {"1 1 99999999999", Fault::Matrix, 4, false, false},
        {"1 1 5 - 1 2 3 4 x", Fault::AfterMatrix, 16, true, false},
        // A misfit in the sum comes before a later fault of any kind.
        {"1 1 5 - 1 2 3 4 + 1 1 x", Fault::SumMisfit, 17, true, false},
        {"1 1 5 - 1 2 3 4 * 2 1 1 1 + 1 1 5\t", Fault::AfterMatrix, 33, true, false},
        {"2 1 1 2 * 2 1 1 2 + 1 1 5", Fault::ProductMisfit, 17, true, false},
        // Counts after a fault are not read.
        {"1 1 5 x 0 0", Fault::AfterMatrix, 6, true, false},
        {"1 -1 5", Fault::None, 0, false, true},
        {"1 2 3 4 - 1 2 5 6 * -1 1", Fault::None, 0, false, true},
        {"1 1 5 + 1", Fault::Matrix, 9, true, false},
        {"-1 -1 5 - -1 -1 6", Fault::None, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const FirstFault r = readForFaults(c.input);
        EXPECT_EQ(faultName(r.fault), std::string(faultName(c.fault)));
        EXPECT_EQ(r.at, c.at);
        EXPECT_EQ(r.withinRules, c.withinRules);
        EXPECT_EQ(r.allocationReport, c.allocationReport);
        const Expected e = solveInProcess(c.input);
        EXPECT_EQ(e.status, c.allocationReport ? 255 : c.fault == Fault::None ? 0 : 100);
        if (e.status == 100) {
            EXPECT_EQ(e.diagnosis.at, c.at);
        }
    }
}

TEST(Explain, Reasons) {
    struct Case {
        const char* input;
        const char* reason;
    };
    const Case cases[] = {
        {"", "the input is empty: there is no matrix"},
        {" \n\n", "the input holds only white space: there is no matrix"},
        {"x", "line 1, column 1: the letter 'x' where the row count of matrix 1 should stand"},
        {"2", "line 1: the input ends where the column count of matrix 1 should stand"},
        {"1 1\n5\n-\n", "line 3: the input ends after the operator '-', where a matrix should follow"},
        {"2 2 1 2\n3 x",
         "line 2, column 3: the letter 'x' where value 4 of the 2 x 2 matrix 1 should stand (3 of 4 read)"},
        {"1 1 99999999999",
         "line 1, column 5: a number outside the 32-bit range where value 1 of the 1 x 1 matrix 1 should stand (0 of 1 "
         "read)"},
        {"1 1 5\n\t\n",
         "line 2, column 1: a tab between the last matrix and the end of the input (only blanks and "
         "newlines may stand there)"},
        {"1 1 5 x",
         "line 1, column 7: the letter 'x' after the 1 x 1 matrix, where only an operator or the end of the "
         "input may follow"},
        {"1 1 5 - 1 2 3 4", "term 2 (line 1): a 1 x 2 matrix subtracted from a 1 x 1 sum (a sum needs equal sizes)"},
        {"1 1 5 + 2 2 1 2 3 4 * 2 1 1 1",
         "term 2 (line 1): a 2 x 1 matrix added to a 1 x 1 sum (a sum needs equal sizes)"},
        {"1 2 1 2\n*\n3 1 1 2 3",
         "line 3, column 1: a 1 x 2 matrix times a 3 x 1 matrix, in term 1 (2 columns against 3 "
         "rows; a product needs them equal)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readForFaults(c.input).reason, c.reason) << c.input;
    }
}

}  // namespace
