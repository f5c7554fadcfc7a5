// Why the reference rejects an input, in words: where (line and column) and
// what stands there, for instance
//   line 3, column 7: a tab between a matrix and the operator after it (only
//   blanks and newlines may stand there)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "solver/diagnosis.h"

namespace genref::checker {

// The first fault of the input in reading order, found on the checker's own
// reading of it (checker/input/reader.h) by the solver's rules, with the
// words for it: for where no solver's diagnosis is at hand. fault is None
// when the input is good or when the reference would end with an
// allocation report instead.
struct FirstFault {
    Fault fault = Fault::None;
    uint64_t at = 0;
    std::string reason;
    bool allocationReport = false;  // the reference ends with its allocation-failure report
    bool withinRules = true;        // as withinHomeworkRules says
};
FirstFault readForFaults(std::string_view text);

// Whether the input keeps to the homework's rules as far as it can be read
// (to its end or its first fault): every row and column count at least 1,
// every number within the signed 32-bit range. Shrinking keeps an input that
// does so within them.
bool withinHomeworkRules(std::string_view text);

// The reason for the solver's diagnosis of `text`: its fault, offset and
// sizes in the words that the checker's reading gives them where the
// reading stands at the same fault, else in plainer words.
std::string explainRejection(std::string_view text, const Diagnosis& diagnosis);

}  // namespace genref::checker
