// How a solution reads its input: the homework's way, or one of the wrong
// ways that real solutions have (numbers read with "%i", a reader of its own
// that knows no '+', any white space before an operator, numbers after a
// matrix dropped, an operator at the end taken for the end). The causes of a
// difference read an input so to work out what such a program answers.
//
// This is a reading of its own, apart from the checker's one reading of an
// input (input/reader.h), on purpose: it stands for a program's reading,
// faults and all, as the program does it, character by character and
// matrix by matrix. Under the homework's rules it answers as the reference
// does; the causes check that on every input before they claim anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace genref::checker {

enum class NumberRule {
    Decimal,          // the homework's "%d": a value outside the 32-bit range is bad input
    DecimalWrapping,  // the C library's scanf("%d"): outside the range, the low 32 bits of strtol's value
    Prefixed,         // "%i": a leading 0 makes a number octal, 0x hexadecimal
    NoPlus,           // a reader of its own that knows a leading '-' but not a '+'
};

struct ReadingRules {
    NumberRule numbers = NumberRule::Decimal;
    bool anySpaceBeforeOperator = false;  // tabs and carriage returns before an operator too, as " %c" skips them
    bool surplusDropped = false;          // numbers that follow a complete matrix read and dropped
    bool endAfterOperator = false;        // the end of the input where a matrix should begin ends the expression
    bool operator==(const ReadingRules&) const = default;
};

struct ReadMatrix {
    int64_t rows = 0;
    int64_t cols = 0;
    std::size_t first = 0;  // where its values, row by row, begin in the reading's values
};

enum class ReadingEnd {
    Whole,       // every matrix read, the operators between them
    Bad,         // the program reports bad input
    Unmodelled,  // a count below 1, or more values than the budget
};

struct ProgramReading {
    ReadingEnd end = ReadingEnd::Whole;
    // What was read: every matrix read whole, and each operator after one
    // (as many as the matrices, or one fewer; for a whole reading one fewer).
    std::vector<ReadMatrix> matrices;
    std::vector<int32_t> values;
    std::vector<char> operators;
};

// `text` as a program with `rules` reads it, taking at most `valueBudget`
// values; the memory it takes grows with what is read, not with what a
// header claims.
ProgramReading readAsProgram(std::string_view text, const ReadingRules& rules, int64_t valueBudget);

}  // namespace genref::checker
