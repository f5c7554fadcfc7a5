/*
 * Tests models of wrong readings against what a program answered, and names a cause only from an
 * exact match of status, output and error text. checkCase runs them on the shrunk case and records
 * a trial for each; checkOriginal must come after it, since it reruns those that matched on the
 * original input and fills in the cause. Both first require that the homework's own reading gives
 * the reference's answer, as a model's match would otherwise mean nothing.
 */
#include "checker/judge/cause.h"

namespace genref::checker {

namespace {

bool same(const Response& a, const Response& b) { return a.status == b.status && a.out == b.out && a.err == b.err; }

std::string withFitted(std::string text, const std::string& fitted) {
    // The search resumes after the inserted text, so a "{}" inside `fitted` itself is not replaced
    // in turn.
    for (std::size_t at = 0; (at = text.find("{}", at)) != std::string::npos; at += fitted.size()) {
        text.replace(at, 2, fitted);
    }
    return text;
}

// Whether the models read `e` as the reference does: the homework's reading
// gives the reference's answer.
bool homeworkAgrees(ModelRuns& runs, const Evidence& e) {
    const std::optional<ModelAnswer> h = runs.homework();
    return h && *h == e.reference;
}

}  // namespace

bool CauseCheck::reproducedOnCase() const {
    for (const ModelTrial& t : models) {
        if (t.onCase == Fit::Reproduces) return true;
    }
    return false;
}

CauseCheck checkCase(const Evidence& shrunk) {
    CauseCheck check;
    if (same(shrunk.reference, shrunk.program)) {
        check.notTried = "the program's answer is the reference's";
        return check;
    }
    ModelRuns runs(shrunk.input);
    if (!homeworkAgrees(runs, shrunk)) {
        check.notTried = "the homework's reading, as the models follow it, does not give the reference's answer";
        return check;
    }
    for (std::size_t m = 0; m < modelCount(); ++m) {
        ModelTrial t{
            .name = modelInfo(m).name, .onCase = Fit::NotEvaluated, .onOriginal = Fit::NotEvaluated, .fitted = {}};
        // The model also sees the program's answer and may take a detail from it into `t.fitted`;
        // with no answer the trial stays NotEvaluated.
        if (const std::optional<ModelAnswer> a = runs.answer(m, shrunk.program, &t.fitted)) {
            t.onCase = *a == shrunk.program ? Fit::Reproduces : Fit::Differs;
        }
        check.models.push_back(std::move(t));
    }
    return check;
}

void checkOriginal(CauseCheck& check, const Evidence& original) {
    if (!check.reproducedOnCase() || same(original.reference, original.program)) return;
    ModelRuns runs(original.input);
    if (!homeworkAgrees(runs, original)) return;
    // A trial's place in `models` is its model's index, because checkCase adds one for each model
    // in order; filtering or sorting that list would pair trials with the wrong models.
    for (std::size_t m = 0; m < check.models.size(); ++m) {
        ModelTrial& t = check.models[m];
        if (t.onCase != Fit::Reproduces) continue;
        std::string fitted;
        if (const std::optional<ModelAnswer> a = runs.answer(m, original.program, &fitted)) {
            // Matching with a different fitted text on each input counts as Differs, since one
            // fault has to explain both answers.
            t.onOriginal = *a == original.program && fitted == t.fitted ? Fit::Reproduces : Fit::Differs;
        }
        // The first match in model order gives the cause; later matches still get their
        // `onOriginal` recorded.
        if (t.onOriginal == Fit::Reproduces && !check.cause) check.cause = causeHint(m, t.fitted);
    }
}

Hint causeHint(std::size_t model, const std::string& fitted) {
    const ModelInfo& info = modelInfo(model);
    return Hint{info.name, withFitted(info.seen, fitted), withFitted(info.cause, fitted)};
}

}  // namespace genref::checker
