// The driver: runs the table's passes on the input shrunk so far, tries
// their candidates in batches, keeps what each try found, and counts what
// each pass did.
#include "checker/shrink/shrink.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "checker/shrink/candidate.h"
#include "checker/shrink/order.h"
#include "checker/shrink/pass_table.h"
#include "checker/shrink/tried.h"

namespace genref::checker {

namespace {

using namespace shrinking;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A batch holds candidates of this many bytes in all at most, past its
// first: each candidate of a big input is nearly as big as it, and eight of
// them at once would take many times its size.
constexpr std::size_t kBatchBytes = std::size_t{512} << 20;

// A pass's candidates from `next` on, as far as one batch goes: those never
// tried, in order, and where the batch ended early, one that failed before.
struct Batch {
    std::vector<std::string> texts;
    std::vector<TriedCandidates::Key> keys;
    std::vector<std::size_t> origin;  // each one's index in the pass
    std::optional<std::string> knownFailing;
    std::size_t knownOrigin = 0;
};

class Shrinker {
public:
    Shrinker(const std::string& input, const TryBatch& tryBatch, const ShrinkLimits& limits,
             const Admissible& admissible)
        : best_(input), tryBatch_(tryBatch), admissible_(admissible), limits_(limits), start_(Clock::now()) {}

    ShrinkResult run() {
        const std::span<const Pass> table = passTable();
        for (const Pass& p : table) figures_.push_back(PassFigures{.name = p.name});
        if (best_.size() >= kBisectBytes) runStage(Stage::Bisection);
        bool complete = false;
        while (!outOfBudget()) {
            if (!runStage(Stage::Round) && !outOfBudget()) {
                complete = true;
                break;
            }
        }
        if (!stopped()) runStage(Stage::Closing);
        ShrinkResult r;
        r.text = best_;
        r.tries = tries_;
        r.remembered = remembered_;
        r.seconds = secondsSince(start_);
        r.complete = complete;
        r.passes = std::move(figures_);
        return r;
    }

private:
    // Runs the stage's passes in the table's order (those of a round only
    // while the budget lasts); whether the input changed.
    bool runStage(Stage stage) {
        bool changed = false;
        const std::span<const Pass> table = passTable();
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (table[i].stage != stage) continue;
            if (stage == Stage::Round && outOfBudget()) break;
            changed = runPass(table[i], figures_[i]) || changed;
        }
        return changed;
    }

    bool runPass(const Pass& pass, PassFigures& figures) {
        current_ = &figures;
        const Clock::time_point start = Clock::now();
        const std::size_t before = best_.size();
        bool changed = false;
        if (pass.candidates != nullptr) {
            changed = runCandidates(pass.candidates);
        } else if (pass.measures != nullptr) {
            changed = bisectEach(pass.measures, pass.untilOneShrinks);
        } else if (std::optional<std::string> c = pass.one(best_)) {
            changed = takeIfFailing(std::move(*c));
        }
        ++figures.runs;
        figures.bytesCut += static_cast<int64_t>(before) - static_cast<int64_t>(best_.size());
        figures.seconds += secondsSince(start);
        current_ = nullptr;
        return changed;
    }

    void take(std::string c) {
        best_ = std::move(c);
        ++current_->taken;
    }

    void remembered() {
        ++remembered_;
        ++current_->remembered;
    }

    // The candidate becomes the input if it may be tried and still fails.
    bool takeIfFailing(std::string c) {
        if (admissible_ && !admissible_(c)) return false;
        const TriedCandidates::Key key = TriedCandidates::keyOf(c);
        Answer a = tried_.find(key, c);
        if (a == Answer::Untried) {
            a = tryAll({c}, {key}).front();
        } else {
            remembered();
        }
        if (a != Answer::Fails) return false;
        take(std::move(c));
        return true;
    }

    // Each measure bisected in turn, made from the input as the one before
    // left it; with `untilOneShrinks`, until one takes a smaller input.
    bool bisectEach(MeasureOf measures, bool untilOneShrinks) {
        bool changed = false;
        for (std::size_t i = 0; !outOfBudget(); ++i) {
            const std::optional<Measure> m = measures(best_, i);
            if (!m) break;
            const bool shrunk = bisect(*m);
            changed = changed || shrunk;
            if (shrunk && untilOneShrinks) break;
        }
        return changed;
    }

    // How many counts a round of bisection tries: fewer where eight cuts of
    // the input would hold more than kBatchBytes.
    int64_t perRound() const {
        const std::size_t fit = kBatchBytes / std::max<std::size_t>(best_.size(), 1);
        return static_cast<int64_t>(std::clamp<std::size_t>(fit, 1, kShrinkBatch));
    }

    // The counts of one round of a bisection between `passes` and `fails`,
    // each with its cut where there is one simpler than the input, in
    // `cuts`: spread evenly, or, while the one is far below the other, by
    // halves (1/2, 1/4, ... of the gap).
    std::vector<std::pair<int64_t, std::optional<std::size_t>>> roundOf(const Measure& m, int64_t passes, int64_t fails,
                                                                        bool halves,
                                                                        std::vector<Candidate>& cuts) const {
        std::vector<std::pair<int64_t, std::optional<std::size_t>>> counts;
        const int64_t steps = perRound() + 1;
        const int64_t gap = fails - passes;
        for (int64_t i = 1; i < steps; ++i) {
            const int64_t k = passes + (halves ? gap >> (steps - i) : gap * i / steps);
            if (k <= passes || (!counts.empty() && k <= counts.back().first)) continue;
            std::optional<std::string> c = m.cut(k);
            std::optional<std::size_t> at;
            if (c && simplerThan(*c, best_)) {
                at = cuts.size();
                cuts.push_back({std::move(*c), static_cast<std::size_t>(k), {}, true});
            }
            counts.emplace_back(k, at);
        }
        return counts;
    }

    // What each cut of a round was found to do, before the round or in it;
    // a cut that may not be tried, that it passes. The texts tried are
    // lent to the batch and put back.
    std::vector<Answer> tryCuts(std::vector<Candidate>& cuts) {
        std::vector<Answer> found(cuts.size(), Answer::Passes);
        std::vector<std::size_t> tried;
        std::vector<std::string> texts;
        std::vector<TriedCandidates::Key> keys;
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            Candidate& c = cuts[i];
            if (!c.admissible) continue;
            found[i] = tried_.find(c.key, c.text);
            if (found[i] != Answer::Untried) {
                remembered();
                continue;
            }
            tried.push_back(i);
            texts.push_back(std::move(c.text));
            keys.push_back(c.key);
        }
        if (texts.empty()) return found;
        const std::vector<Answer> answers = tryAll(texts, keys);
        for (std::size_t j = 0; j < tried.size(); ++j) {
            found[tried[j]] = answers[j];
            cuts[tried[j]].text = std::move(texts[j]);
        }
        return found;
    }

    // The smallest count of the measure that still fails, looked for among
    // a batch of counts between the largest known to pass and the smallest
    // known to fail, round after round, taking the smallest that fails. The
    // counts are spread by halves while the one is far below the other, so
    // that the first round does not try many cuts nearly as large as the
    // input. A count whose cut cannot be tried counts as one that passes:
    // the search only ever takes a cut that failed. An even round in which
    // every cut passes ends the search: what fails then lies in the last
    // ninth of the gap, or this measure does not find it at all (a fault at
    // the end of a sum, where every first k terms pass), and further rounds
    // would only try cuts nearly as large as the input. Whether a smaller
    // failing cut was taken.
    bool bisect(const Measure& m) {
        if (m.count < kBisectFrom) return false;
        int64_t passes = 0;
        int64_t fails = m.count;
        while (fails - passes > 1 && !outOfBudget()) {
            const bool halves = fails / (passes + 1) >= perRound() + 1;
            std::vector<Candidate> cuts;
            const auto counts = roundOf(m, passes, fails, halves, cuts);
            lookAt(cuts, admissible_);
            const std::vector<Answer> found = tryCuts(cuts);
            std::optional<std::size_t> failing;
            for (const auto& [k, at] : counts) {
                const Answer a = at ? found[*at] : Answer::Passes;
                if (a == Answer::Fails) {
                    failing = at;
                    break;
                }
                if (a == Answer::Passes) passes = k;
            }
            if (failing) {
                fails = static_cast<int64_t>(cuts[*failing].origin);
                take(std::move(cuts[*failing].text));
            }
            if (limits_.progress) limits_.progress(tries_, best_);
            if (!failing && !halves) break;
        }
        return fails < m.count;
    }

    bool stopped() const { return limits_.stopped && limits_.stopped(); }

    bool outOfBudget() const { return tries_ >= limits_.tries || secondsSince(start_) >= limits_.seconds || stopped(); }

    // The batch's answers, each kept.
    std::vector<Answer> tryAll(const std::vector<std::string>& texts, const std::vector<TriedCandidates::Key>& keys) {
        std::vector<Answer> answers = tryBatch_(texts);
        answers.resize(texts.size(), Answer::Untried);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (answers[i] != Answer::Untried) {
                ++tries_;
                ++current_->tries;
            }
            tried_.add(keys[i], texts[i], answers[i]);
        }
        return answers;
    }

    // Made one by one (a pass may change its own parse while it makes one
    // and put it back), then looked at together.
    Batch gather(const Candidates& pass, std::size_t* next) {
        Batch b;
        std::size_t bytes = 0;
        while (b.texts.size() < kShrinkBatch && bytes < kBatchBytes && *next < pass.count) {
            std::vector<Candidate> made;
            while (made.size() < kShrinkBatch - b.texts.size() && bytes < kBatchBytes && *next < pass.count) {
                const std::size_t at = (*next)++;
                std::optional<std::string> c = pass.make(at);
                if (!c || !simplerThan(*c, best_)) continue;
                if (pass.shortensOnly && c->size() == best_.size()) continue;
                bytes += c->size();
                made.push_back({std::move(*c), at, {}, true});
            }
            lookAt(made, admissible_);
            for (Candidate& c : made) {
                const Answer known = tried_.find(c.key, c.text);
                if (known != Answer::Untried) {
                    remembered();
                    if (known == Answer::Passes) continue;
                    b.knownFailing = std::move(c.text);
                    b.knownOrigin = c.origin;
                    return b;
                }
                if (std::find(b.texts.begin(), b.texts.end(), c.text) != b.texts.end()) continue;
                if (!c.admissible) continue;
                b.texts.push_back(std::move(c.text));
                b.keys.push_back(c.key);
                b.origin.push_back(c.origin);
            }
        }
        return b;
    }

    // Tries the pass's candidates in batches; the first that still fails
    // becomes the input, and the pass goes on from there. Returns whether
    // the input changed.
    bool runCandidates(CandidatesOf maker) {
        bool changed = false;
        Candidates pass = maker(best_);
        std::size_t next = 0;
        while (next < pass.count && !outOfBudget()) {
            Batch b = gather(pass, &next);
            std::optional<std::size_t> taken;
            if (!b.texts.empty()) {
                const std::vector<Answer> answers = tryAll(b.texts, b.keys);
                const auto failing = std::find(answers.begin(), answers.end(), Answer::Fails);
                if (failing != answers.end()) {
                    const auto i = static_cast<std::size_t>(failing - answers.begin());
                    take(std::move(b.texts[i]));
                    taken = b.origin[i];
                }
            }
            if (!taken && b.knownFailing) {
                take(std::move(*b.knownFailing));
                taken = b.knownOrigin;
            }
            if (limits_.progress && (taken || !b.texts.empty())) limits_.progress(tries_, best_);
            if (!taken) continue;
            changed = true;
            pass = maker(best_);
            next = *taken;
        }
        return changed;
    }

    std::string best_;
    const TryBatch& tryBatch_;
    const Admissible& admissible_;
    ShrinkLimits limits_;
    Clock::time_point start_;
    int64_t tries_ = 0;
    int64_t remembered_ = 0;
    TriedCandidates tried_;
    std::vector<PassFigures> figures_;
    PassFigures* current_ = nullptr;  // of the pass running
};

}  // namespace

ShrinkResult shrink(const std::string& input, const TryBatch& tryBatch, const ShrinkLimits& limits,
                    const Admissible& admissible) {
    return Shrinker(input, tryBatch, limits, admissible).run();
}

}  // namespace genref::checker
