#include "shrink.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_set>
#include <utility>

#include "expression.h"

namespace genref::checker {

namespace {

using Clock = std::chrono::steady_clock;

// One kind of change, made to the current input: `count` candidates, each
// made on demand (or skipped: nullopt).
struct Step {
    std::size_t count = 0;
    std::function<std::optional<std::string>(std::size_t)> make;
    bool sameSizeCounts = false;  // a candidate as long as the input counts as simpler
};
using StepMaker = Step (*)(const std::string& input);

// Ranges [start, start + length) that cover n items, in halves, then
// quarters, and so on down to single items, with at most `most` ranges a
// level (finer levels are left out for long lists).
std::vector<std::pair<std::size_t, std::size_t>> chunks(std::size_t n, std::size_t most) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (n == 0) return out;
    std::size_t finest = (n + most - 1) / most;
    for (std::size_t k = n > 1 ? n / 2 : 1;; k /= 2) {
        if (k < finest) break;
        for (std::size_t start = 0; start < n; start += k) out.emplace_back(start, std::min(k, n - start));
        if (k == 1) break;
    }
    return out;
}

constexpr std::size_t kChunksPerLevel = 64;

// The expression with only the matrices marked in `keep`; each kept matrix is
// joined to the one before it by the '*' of its term, or by the '+' or '-'
// that stood before its term. A trailing operator stays at the end.
std::optional<std::string> keepOnly(const ExpressionText& e, const std::vector<bool>& keep) {
    const std::vector<TermRange> terms = termsOf(e);
    std::vector<std::size_t> termStart(e.matrices.size());
    for (const TermRange& t : terms) {
        for (std::size_t i = t.first; i <= t.last; ++i) termStart[i] = t.first;
    }
    ExpressionText out;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < e.matrices.size(); ++i) {
        if (!keep[i]) continue;
        if (previous) {
            out.operators.push_back(termStart[*previous] == termStart[i] ? e.operators[i - 1]
                                                                         : e.operators[termStart[i] - 1]);
        }
        out.matrices.push_back(e.matrices[i]);
        previous = i;
    }
    if (!previous) return std::nullopt;
    if (e.operators.size() == e.matrices.size()) out.operators.push_back(e.operators.back());
    out.rest = e.rest;
    return render(out);
}

Step removeTerms(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    auto terms = std::make_shared<std::vector<TermRange>>(termsOf(*e));
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        terms->size() > 1 ? chunks(terms->size(), kChunksPerLevel)
                          : std::vector<std::pair<std::size_t, std::size_t>>{});
    Step s;
    s.count = ranges->size();
    s.make = [e, terms, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        if (length == terms->size()) return std::nullopt;
        std::vector<bool> keep(e->matrices.size(), true);
        for (std::size_t t = start; t < start + length; ++t) {
            for (std::size_t m = (*terms)[t].first; m <= (*terms)[t].last; ++m) keep[m] = false;
        }
        return keepOnly(*e, keep);
    };
    return s;
}

Step removeFactors(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    struct Cut {
        std::size_t first;
        std::size_t length;
    };
    auto cuts = std::make_shared<std::vector<Cut>>();
    for (const TermRange& t : termsOf(*e)) {
        const std::size_t factors = t.last - t.first + 1;
        if (factors < 2) continue;
        for (const auto& [start, length] : chunks(factors, kChunksPerLevel)) {
            if (length < factors) cuts->push_back({t.first + start, length});
        }
    }
    Step s;
    s.count = cuts->size();
    s.make = [e, cuts](std::size_t i) -> std::optional<std::string> {
        std::vector<bool> keep(e->matrices.size(), true);
        const Cut& c = (*cuts)[i];
        for (std::size_t m = c.first; m < c.first + c.length; ++m) keep[m] = false;
        return keepOnly(*e, keep);
    };
    return s;
}

// Sizes that must agree: the columns of a factor and the rows of the next,
// and the rows (and the columns) of all terms. Slot 2i is matrix i's row
// count, 2i + 1 its column count; slots join only where their counts agree
// now, so a misfit stays a misfit.
struct SizeClasses {
    std::vector<std::size_t> parent;
    std::size_t find(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

int32_t slotValue(const ExpressionText& e, std::size_t slot) {
    const MatrixText& m = e.matrices[slot / 2];
    return slot % 2 == 0 ? m.rows.value : m.cols.value;
}

// The matrix cut to its first `rows` rows and `cols` columns.
MatrixText cut(const MatrixText& m, int32_t rows, int32_t cols) {
    MatrixText out;
    out.rows = m.rows;
    out.cols = m.cols;
    out.rows.value = rows;
    out.rows.text = std::to_string(rows);
    out.cols.value = cols;
    out.cols.text = std::to_string(cols);
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            out.values.push_back(m.values[static_cast<std::size_t>(int64_t{i} * m.cols.value + j)]);
        }
    }
    return out;
}

Step shrinkSizes(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    const std::size_t n = e->matrices.size();
    auto classes = std::make_shared<SizeClasses>();
    classes->parent.resize(2 * n);
    std::iota(classes->parent.begin(), classes->parent.end(), std::size_t{0});
    auto join = [&](std::size_t a, std::size_t b) {
        if (slotValue(*e, a) == slotValue(*e, b)) classes->join(a, b);
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (e->operators[i].op == '*') join(2 * i + 1, 2 * (i + 1));
    }
    const std::vector<TermRange> terms = termsOf(*e);
    for (std::size_t t = 1; t < terms.size(); ++t) {
        join(2 * terms[0].first, 2 * terms[t].first);
        join(2 * terms[0].last + 1, 2 * terms[t].last + 1);
    }
    // Only classes of positive counts larger than 1 can shrink.
    std::vector<bool> shrinkable(2 * n, true);
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        const MatrixText& m = e->matrices[slot / 2];
        if (m.rows.value <= 0 || m.cols.value <= 0) shrinkable[classes->find(slot)] = false;
    }
    struct Change {
        std::size_t root;
        int32_t to;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    for (std::size_t slot = 0; slot < 2 * n; ++slot) {
        if (classes->find(slot) != slot || !shrinkable[slot]) continue;
        const int32_t v = slotValue(*e, slot);
        if (v < 2) continue;
        std::vector<int32_t> targets = {1, v / 2, v - 1};
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        for (int32_t to : targets) {
            if (to >= 1 && to < v) changes->push_back({slot, to});
        }
    }
    Step s;
    s.count = changes->size();
    s.make = [e, classes, changes](std::size_t i) -> std::optional<std::string> {
        const Change c = (*changes)[i];
        ExpressionText out = *e;
        for (std::size_t m = 0; m < out.matrices.size(); ++m) {
            const MatrixText& old = e->matrices[m];
            const int32_t rows = classes->find(2 * m) == c.root ? c.to : old.rows.value;
            const int32_t cols = classes->find(2 * m + 1) == c.root ? c.to : old.cols.value;
            if (rows != old.rows.value || cols != old.cols.value) out.matrices[m] = cut(old, rows, cols);
        }
        return render(out);
    };
    return s;
}

// How plain a number's text is: "0", then "1", then the others by length.
// A change of a number in place must make it plainer, so that changes of
// the same size cannot go round in circles.
std::size_t plainness(std::string_view number) {
    if (number == "0") return 0;
    if (number == "1") return 1;
    return 1 + number.size();
}

bool plainer(std::string_view to, std::string_view from) { return plainness(to) < plainness(from); }

// A value's plainer texts, most wanted first: 0, 1, half of it, and its
// plain form (no '+', no leading zeros).
std::vector<std::string> simplerValues(const NumberText& v) {
    std::vector<std::string> out = {"0", "1"};
    if (v.value >= 4 || v.value <= -4) out.push_back(std::to_string(v.value / 2));
    out.push_back(std::to_string(v.value));
    std::vector<std::string> kept;
    for (std::string& t : out) {
        const bool smaller =
            plainer(t, v.text) || (t.size() == v.text.size() && t != v.text && std::to_string(v.value / 2) == t);
        if (smaller && std::find(kept.begin(), kept.end(), t) == kept.end()) kept.push_back(std::move(t));
    }
    return kept;
}

constexpr std::size_t kValuesOneByOne = 64;

Step simplifyValues(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    struct Change {
        std::size_t matrix;
        std::size_t first;
        std::size_t length;
        std::string to;
        bool vetted;  // chosen for this one value already (else: only where it makes a value plainer)
    };
    auto changes = std::make_shared<std::vector<Change>>();
    for (std::size_t m = 0; m < e->matrices.size(); ++m) {
        const std::vector<NumberText>& values = e->matrices[m].values;
        if (values.empty()) continue;
        changes->push_back({m, 0, values.size(), "0", false});
        changes->push_back({m, 0, values.size(), "1", false});
        if (values.size() > kValuesOneByOne) {
            for (const auto& [start, length] : chunks(values.size(), kChunksPerLevel)) {
                if (length < values.size()) changes->push_back({m, start, length, "0", false});
            }
            continue;
        }
        for (std::size_t j = 0; j < values.size(); ++j) {
            for (std::string& to : simplerValues(values[j])) changes->push_back({m, j, 1, std::move(to), true});
        }
    }
    Step s;
    s.sameSizeCounts = true;
    s.count = changes->size();
    s.make = [e, changes](std::size_t i) -> std::optional<std::string> {
        const Change& c = (*changes)[i];
        ExpressionText out = *e;
        bool changed = false;
        for (std::size_t j = c.first; j < c.first + c.length; ++j) {
            NumberText& v = out.matrices[c.matrix].values[j];
            if (v.text == c.to || (!c.vetted && !plainer(c.to, v.text))) continue;
            v.text = c.to;
            changed = true;
        }
        if (!changed) return std::nullopt;
        return render(out);
    };
    return s;
}

// Plain layout: a header line, a line per row, each operator on a line of
// its own, a newline at the end.
Step plainLayout(const std::string& input) {
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    // Every gap of the expression, in order, with the text it would have in
    // the plain layout.
    struct Gap {
        std::string* at;
        std::string plain;
    };
    auto gaps = std::make_shared<std::vector<Gap>>();
    for (std::size_t m = 0; m < e->matrices.size(); ++m) {
        MatrixText& x = e->matrices[m];
        gaps->push_back({&x.rows.gap, m == 0 ? "" : "\n"});
        gaps->push_back({&x.cols.gap, " "});
        const std::size_t cols = x.cols.value > 0 ? static_cast<std::size_t>(x.cols.value) : 1;
        for (std::size_t j = 0; j < x.values.size(); ++j)
            gaps->push_back({&x.values[j].gap, j % cols == 0 ? "\n" : " "});
        if (m < e->operators.size()) gaps->push_back({&e->operators[m].gap, "\n"});
    }
    const bool restIsSpace = std::all_of(e->rest.begin(), e->rest.end(), isFormatSpace);
    if (!e->matrices.empty() && restIsSpace) gaps->push_back({&e->rest, "\n"});
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>();
    ranges->emplace_back(0, gaps->size());
    for (const auto& r : chunks(gaps->size(), kChunksPerLevel)) ranges->push_back(r);
    Step s;
    s.sameSizeCounts = true;
    s.count = gaps->empty() ? 0 : ranges->size();
    s.make = [e, gaps, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        std::vector<std::string> saved;
        bool changed = false;
        for (std::size_t g = start; g < start + length; ++g) {
            saved.push_back(*(*gaps)[g].at);
            changed = changed || *(*gaps)[g].at != (*gaps)[g].plain;
            *(*gaps)[g].at = (*gaps)[g].plain;
        }
        std::optional<std::string> out;
        if (changed) out = render(*e);
        for (std::size_t g = start; g < start + length; ++g) *(*gaps)[g].at = std::move(saved[g - start]);
        return out;
    };
    return s;
}

// The text as tokens: runs of white space, runs of digits, single other
// characters.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i + 1;
        if (isFormatSpace(text[i])) {
            while (j < text.size() && isFormatSpace(text[j])) ++j;
        } else if (isDecimalDigit(text[i])) {
            while (j < text.size() && isDecimalDigit(text[j])) ++j;
        }
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::size_t skipStart, std::size_t skipLength) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i < skipStart || i >= skipStart + skipLength) out += parts[i];
    }
    return out;
}

Step removeTokens(const std::string& input) {
    auto parts = std::make_shared<std::vector<std::string>>(tokens(input));
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(chunks(parts->size(), 256));
    Step s;
    s.count = ranges->size();
    s.make = [parts, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        return joined(*parts, start, length);
    };
    return s;
}

constexpr std::size_t kTokensOneByOne = 512;

Step simplifyTokens(const std::string& input) {
    auto parts = std::make_shared<std::vector<std::string>>(tokens(input));
    struct Change {
        std::size_t token;
        std::string to;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    if (parts->size() <= kTokensOneByOne) {
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const std::string& t = (*parts)[i];
            // White space becomes a blank or a newline, a number 0 or 1;
            // never the one into the other.
            if (isFormatSpace(t[0])) {
                if (t == " " || t == "\n") continue;
                for (const char* to : {" ", "\n"}) changes->push_back({i, to});
            } else if (isDecimalDigit(t[0])) {
                for (const char* to : {"0", "1"}) {
                    if (plainer(to, t)) changes->push_back({i, to});
                }
            }
        }
    }
    Step s;
    s.sameSizeCounts = true;
    s.count = changes->size();
    s.make = [parts, changes](std::size_t i) -> std::optional<std::string> {
        std::vector<std::string> changed = *parts;
        changed[(*changes)[i].token] = (*changes)[i].to;
        return joined(changed, 0, 0);
    };
    return s;
}

constexpr std::size_t kBytesOneByOne = 4096;

Step removeBytes(const std::string& input) {
    auto text = std::make_shared<std::string>(input);
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        input.size() <= kBytesOneByOne ? chunks(input.size(), 512)
                                       : std::vector<std::pair<std::size_t, std::size_t>>{});
    Step s;
    s.count = ranges->size();
    s.make = [text, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        std::string out = *text;
        out.erase(start, length);
        return out;
    };
    return s;
}

class Shrinker {
public:
    Shrinker(const std::string& input, const FirstFailing& firstFailing, const ShrinkLimits& limits,
             const Admissible& admissible)
        : best_(input), firstFailing_(firstFailing), admissible_(admissible), limits_(limits), start_(Clock::now()) {
        seen_.insert(std::hash<std::string>{}(best_));
    }

    ShrinkResult run() {
        static constexpr StepMaker kSteps[] = {removeTerms, removeFactors, shrinkSizes,    simplifyValues,
                                               plainLayout, removeTokens,  simplifyTokens, removeBytes};
        bool complete = false;
        while (!outOfBudget()) {
            bool progress = false;
            for (StepMaker step : kSteps) {
                if (outOfBudget()) break;
                progress = runStep(step) || progress;
            }
            if (!progress && !outOfBudget()) {
                complete = true;
                break;
            }
        }
        lookPlain();
        ShrinkResult r;
        r.text = best_;
        r.tries = tries_;
        r.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        r.complete = complete;
        return r;
    }

private:
    // The smallest input is not always the easiest to read: where the
    // difference does not depend on the layout, the plain layout is shown,
    // a few bytes longer perhaps.
    void lookPlain() {
        const Step plain = plainLayout(best_);
        if (plain.count == 0) return;
        std::optional<std::string> c = plain.make(0);
        if (!c || *c == best_ || (admissible_ && !admissible_(*c))) return;
        ++tries_;
        if (firstFailing_({*c}) == 0) best_ = std::move(*c);
    }

    bool outOfBudget() const {
        return tries_ >= limits_.tries ||
               std::chrono::duration<double>(Clock::now() - start_).count() >= limits_.seconds;
    }

    bool simpler(const std::string& candidate, bool sameSizeCounts) const {
        if (candidate.size() < best_.size()) return true;
        return sameSizeCounts && candidate.size() == best_.size() && candidate != best_ &&
               seen_.count(std::hash<std::string>{}(candidate)) == 0;
    }

    // Tries the step's candidates in batches; every one that still fails
    // becomes the input, and the step goes on from there. Returns whether
    // the input changed.
    bool runStep(StepMaker maker) {
        bool changed = false;
        Step step = maker(best_);
        std::size_t next = 0;
        while (next < step.count && !outOfBudget()) {
            std::vector<std::string> batch;
            std::vector<std::size_t> origin;
            while (batch.size() < kShrinkBatch && next < step.count) {
                std::optional<std::string> c = step.make(next++);
                if (!c || !simpler(*c, step.sameSizeCounts) || (admissible_ && !admissible_(*c))) continue;
                batch.push_back(std::move(*c));
                origin.push_back(next - 1);
            }
            if (batch.empty()) continue;
            tries_ += static_cast<int64_t>(batch.size());
            const int failing = firstFailing_(batch);
            if (failing < 0) continue;
            best_ = std::move(batch[static_cast<std::size_t>(failing)]);
            seen_.insert(std::hash<std::string>{}(best_));
            changed = true;
            step = maker(best_);
            next = origin[static_cast<std::size_t>(failing)];
        }
        return changed;
    }

    std::string best_;
    const FirstFailing& firstFailing_;
    const Admissible& admissible_;
    ShrinkLimits limits_;
    Clock::time_point start_;
    int64_t tries_ = 0;
    std::unordered_set<std::size_t> seen_;
};

}  // namespace

ShrinkResult shrink(const std::string& input, const FirstFailing& firstFailing, const ShrinkLimits& limits,
                    const Admissible& admissible) {
    return Shrinker(input, firstFailing, limits, admissible).run();
}

}  // namespace genref::checker
