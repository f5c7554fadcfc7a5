// The likely cause of a difference, checked before it is said: each model
// of a wrong reading of the homework (models.h) computes what a solution
// with that fault answers, and a cause is named only when its model gives
// the program's answer exactly, exit status, standard output and standard
// error, on the shrunk case and on the original instance. It is a hint for
// the student, never a verdict: the answer matches that reading, which does
// not prove that the solution reads the homework so. Where no model
// reproduces both, nothing is said; which models were tried and which
// matched is kept for --json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/judge/hint.h"
#include "checker/judge/models.h"

namespace genref::checker {

// One input, the reference's answer to it and the program's.
struct Evidence {
    std::string_view input;
    Response reference;
    Response program;
};

// Whether a model gives the program's answer on an input; not evaluated
// where the model does not reach the input, or where the homework's reading
// does not give the reference's answer (another reference program, a
// reading that the models do not follow).
enum class Fit { NotEvaluated, Differs, Reproduces };

struct ModelTrial {
    std::string name;
    Fit onCase = Fit::NotEvaluated;
    Fit onOriginal = Fit::NotEvaluated;
    // What the model took from the program's answer on the case (the text
    // it writes -2147483648 as, its status on bad input); on the original
    // it must take the same.
    std::string fitted;
};

struct CauseCheck {
    // Why no model was tried on the case, or empty.
    std::string notTried;
    std::vector<ModelTrial> models;  // every model, in the order tried
    // The first model that reproduced the program's answer on both: its
    // name, what the runs showed ("the result matches ...") and the fault
    // that usually gives that.
    std::optional<Hint> cause;

    // Whether any model reproduced the case, so that the original is worth
    // running again for the check.
    bool reproducedOnCase() const;
};

// Every model on the shrunk case.
CauseCheck checkCase(const Evidence& shrunk);

// The models that reproduced the case, on the original instance (the case
// itself when it was not shrunk); names the cause.
void checkOriginal(CauseCheck& check, const Evidence& original);

// The hint of a model that reproduced the program's answer, with what it
// took from that answer.
Hint causeHint(std::size_t model, const std::string& fitted);

}  // namespace genref::checker
