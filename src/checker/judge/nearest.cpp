#include "checker/judge/nearest.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "checker/input/expression.h"

namespace genref::checker {

namespace {

// The candidates of one kind tried at most, so that a large case costs no
// more than a small one.
constexpr std::size_t kPerKind = 100;

// A one-change neighbour of the case.
struct Candidate {
    std::string text;
    std::string change;  // what the case has that this one has not
    std::string kind;
    std::string cause;
};

std::string ordinal(std::size_t n) {
    const std::size_t tens = n % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// A text in the report's escapes, without the quotes: \n, \t, \r, \v, \f,
// other control bytes as \xHH, and the backslash, the quote and the
// brackets that mark a change with a backslash before them.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\\':
            case '"':
            case '[':
            case ']':
                out += '\\';
                out += c;
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string quotedText(std::string_view text) { return "\"" + escaped(text) + "\""; }

// The bytes shown on each side of a change in a long input.
constexpr std::size_t kShownAround = 24;

// The text in quotes with [begin, end) in brackets; a long one shown only
// around them, with marks where it is cut.
std::string marked(std::string_view text, std::size_t begin, std::size_t end) {
    const std::size_t from = begin > kShownAround ? begin - kShownAround : 0;
    const std::size_t to = std::min(text.size(), end + kShownAround);
    return std::string(from > 0 ? "...\"" : "\"") + escaped(text.substr(from, begin - from)) + "[" +
           escaped(text.substr(begin, end - begin)) + "]" + escaped(text.substr(end, to - end)) +
           (to < text.size() ? "\"..." : "\"");
}

// White space in words: "a tab", "2 blanks and a line break".
std::string gapWords(std::string_view gap) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < gap.size();) {
        std::size_t j = i;
        while (j < gap.size() && gap[j] == gap[i]) ++j;
        const std::size_t n = j - i;
        const char* one = "a byte of white space";
        const char* many = "bytes of white space";
        switch (gap[i]) {
            case ' ': one = "a blank", many = "blanks"; break;
            case '\n': one = "a line break", many = "line breaks"; break;
            case '\t': one = "a tab", many = "tabs"; break;
            case '\r': one = "a carriage return", many = "carriage returns"; break;
            case '\v': one = "a vertical tab", many = "vertical tabs"; break;
            case '\f': one = "a form feed", many = "form feeds"; break;
            default: break;
        }
        parts.push_back(n == 1 ? std::string(one) : std::to_string(n) + " " + many);
        i = j;
    }
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        out += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    }
    return out;
}

bool unusualSpace(std::string_view gap) { return gap.find_first_of("\t\r\v\f") != std::string_view::npos; }

// How the case fails: whether the reference accepts it, and whether the
// program does (ends with status 0).
struct Failure {
    bool referenceAccepts = false;
    bool programAccepts = false;
    bool accepted() const { return programAccepts && !referenceAccepts; }  // bad input taken
    bool rejected() const { return referenceAccepts && !programAccepts; }  // a valid input refused
};

// ---- The kinds of change, each a list of candidates.

// The numbers of an expression with their roles, in reading order.
struct NumberRef {
    NumberText* number;
    std::string role;  // "a value", "a row count", "a column count"
};

std::vector<NumberRef> numbersOf(ExpressionText& e) {
    std::vector<NumberRef> out;
    for (MatrixText& m : e.matrices) {
        out.push_back({&m.rows, "a row count"});
        out.push_back({&m.cols, "a column count"});
        for (NumberText& v : m.values) out.push_back({&v, "a value"});
    }
    return out;
}

// A number written another way than plainly: a '+', leading zeros, -0.
std::vector<Candidate> spellings(const ExpressionText& e, const Failure& how) {
    std::vector<Candidate> out;
    ExpressionText scratch = e;
    const std::vector<NumberRef> numbers = numbersOf(scratch);
    for (std::size_t i = 0; i < numbers.size() && out.size() < kPerKind; ++i) {
        NumberText& n = *numbers[i].number;
        const std::string before = n.text;
        const std::string plain = std::to_string(n.value);
        if (before == plain) continue;
        n.text = plain;
        Candidate c{render(scratch), "", "", ""};
        n.text = before;
        if (before[0] == '+') {
            c.change = "a '+' before " + numbers[i].role;
            c.kind = "plus-sign";
            if (how.rejected()) c.cause = "a reader of numbers of its own that knows '-' but not '+'";
        } else if (n.value == 0 && before[0] == '-') {
            c.change = "a '-' before 0";
            c.kind = "minus-zero";
        } else {
            c.change = "leading zeros in " + numbers[i].role + " (" + before + ")";
            c.kind = "leading-zeros";
            if (how.referenceAccepts) c.cause = "\"%i\", which reads a number with a leading 0 as octal";
        }
        out.push_back(std::move(c));
    }
    return out;
}

// A gap of white space and where it stands.
struct GapRef {
    std::string* at;
    const char* plain;
    std::string where;
    bool beforeOperatorOrEnd;
};

// Every gap of the expression, as plainGaps lays them out, with words for
// where each stands.
std::vector<GapRef> gapsOf(ExpressionText& e) {
    std::vector<GapRef> out;
    for (std::size_t m = 0; m < e.matrices.size(); ++m) {
        MatrixText& x = e.matrices[m];
        out.push_back(
            {&x.rows.gap, m == 0 ? "" : "\n", m == 0 ? "at the start of the input" : "before a matrix", false});
        out.push_back({&x.cols.gap, " ", "between a matrix's counts", false});
        const std::size_t cols = x.cols.value > 0 ? static_cast<std::size_t>(x.cols.value) : 1;
        for (std::size_t j = 0; j < x.values.size(); ++j) {
            out.push_back({&x.values[j].gap, j % cols == 0 ? "\n" : " ", "before a value", false});
        }
        if (m < e.operators.size()) {
            out.push_back(
                {&e.operators[m].gap, "\n", std::string("before the operator '") + e.operators[m].op + "'", true});
        }
    }
    const bool restIsSpace = std::all_of(e.rest.begin(), e.rest.end(), isFormatSpace);
    if (!e.matrices.empty() && restIsSpace) out.push_back({&e.rest, "\n", "at the end of the input", true});
    return out;
}

// One gap made plain.
std::vector<Candidate> gaps(const ExpressionText& e, const Failure& how) {
    std::vector<Candidate> out;
    ExpressionText scratch = e;
    const std::vector<GapRef> all = gapsOf(scratch);
    for (std::size_t i = 0; i < all.size() && out.size() < kPerKind; ++i) {
        std::string& gap = *all[i].at;
        if (gap == all[i].plain) continue;
        const std::string before = gap;
        gap = all[i].plain;
        Candidate c{render(scratch), "", "white-space", ""};
        gap = before;
        if (before.empty()) {
            const std::string missing = gapWords(all[i].plain);
            c.change = "no " + (missing.rfind("a ", 0) == 0 ? missing.substr(2) : missing) + " " + all[i].where;
        } else if (*all[i].plain == '\0') {
            c.change = gapWords(before) + " " + all[i].where;
        } else {
            c.change = gapWords(before) + " instead of " + gapWords(all[i].plain) + " " + all[i].where;
        }
        if (unusualSpace(before) && all[i].beforeOperatorOrEnd && how.accepted()) {
            c.cause =
                "white space other than blanks and line breaks taken before an operator or the end (\" %c\" "
                "skips every kind)";
        } else if (unusualSpace(before) && !all[i].beforeOperatorOrEnd && how.rejected()) {
            c.cause = "a reader that takes only blanks and line breaks for white space";
        }
        out.push_back(std::move(c));
    }
    return out;
}

// What stands after the last matrix left out, and an operator at the end.
std::vector<Candidate> ends(const ExpressionText& e, const Failure& how) {
    std::vector<Candidate> out;
    const std::size_t end = e.rest.find_last_not_of(" \t\n\v\f\r");
    if (end != std::string::npos && !e.matrices.empty()) {
        ExpressionText scratch = e;
        const std::size_t start = e.rest.find_first_not_of(" \t\n\v\f\r");
        const std::string_view extra = std::string_view(e.rest).substr(start, end + 1 - start);
        scratch.rest = e.rest.substr(end + 1);
        if (e.operators.size() == e.matrices.size()) {
            // After an operator at the end: the operator stays, what follows it goes.
            out.push_back({render(scratch), quotedText(extra) + " after the last operator", "after-the-end", ""});
        } else {
            Candidate c{render(scratch), quotedText(extra) + " after the last matrix", "after-the-end", ""};
            const std::string& last =
                e.matrices.back().values.empty() ? e.matrices.back().cols.text : e.matrices.back().values.back().text;
            if (!how.accepted()) {
                // No usual cause: the program does not take what stands there.
            } else if (isDecimalDigit(extra[0])) {
                c.cause = "numbers after a complete matrix read and dropped instead of taken for bad input";
            } else if ((extra[0] == 'x' || extra[0] == 'X') && start == 0 && !last.empty() && last.back() == '0') {
                c.cause = "\"%i\", which reads 0x as the start of a hexadecimal number";
            }
            out.push_back(std::move(c));
        }
    }
    if (!e.operators.empty() && e.operators.size() == e.matrices.size()) {
        ExpressionText scratch = e;
        const char op = scratch.operators.back().op;
        scratch.operators.pop_back();
        out.push_back({render(scratch), std::string("the operator '") + op + "' at the end", "final-operator",
                       how.accepted() ? "no check that a matrix follows the last operator" : ""});
    }
    return out;
}

// One operator between matrices replaced by another.
std::vector<Candidate> operators(const ExpressionText& e, const Failure& /*how*/) {
    std::vector<Candidate> out;
    ExpressionText scratch = e;
    const std::size_t between = std::min(e.operators.size(), e.matrices.empty() ? 0 : e.matrices.size() - 1);
    for (std::size_t i = 0; i < between && out.size() < kPerKind; ++i) {
        const char before = e.operators[i].op;
        for (const char other : {'+', '-', '*'}) {
            if (other == before) continue;
            scratch.operators[i].op = other;
            out.push_back(
                {render(scratch),
                 std::string("'") + before + "' instead of '" + other + "' (the " + ordinal(i + 1) + " operator)",
                 "operator", ""});
        }
        scratch.operators[i].op = before;
    }
    return out;
}

// Where the values are: matrix and index.
struct ValueAt {
    std::size_t matrix;
    std::size_t index;
};

std::vector<ValueAt> valuesOf(const ExpressionText& e) {
    std::vector<ValueAt> out;
    for (std::size_t m = 0; m < e.matrices.size(); ++m) {
        for (std::size_t j = 0; j < e.matrices[m].values.size(); ++j) out.push_back({m, j});
    }
    return out;
}

std::string withValue(ExpressionText scratch, const ValueAt& at, int64_t value) {
    NumberText& n = scratch.matrices[at.matrix].values[at.index];
    n.value = static_cast<int32_t>(value);
    n.text = std::to_string(value);
    return render(scratch);
}

// One row or one column fewer in one matrix: its last.
std::vector<Candidate> sizes(const ExpressionText& e, const Failure& /*how*/) {
    std::vector<Candidate> out;
    for (std::size_t m = 0; m < e.matrices.size() && out.size() < kPerKind; ++m) {
        const MatrixText& x = e.matrices[m];
        const int32_t rows = x.rows.value;
        const int32_t cols = x.cols.value;
        if (rows < 1 || cols < 1 ||
            x.values.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {
            continue;
        }
        const std::string shape = std::to_string(rows) + " x " + std::to_string(cols);
        const std::string of = " in the " + ordinal(m + 1) + " matrix (" + shape + " instead of ";
        if (rows > 1) {
            ExpressionText scratch = e;
            MatrixText& y = scratch.matrices[m];
            y.rows.value = rows - 1;
            y.rows.text = std::to_string(rows - 1);
            y.values.resize(static_cast<std::size_t>(rows - 1) * static_cast<std::size_t>(cols));
            out.push_back({render(scratch),
                           "one row more" + of + std::to_string(rows - 1) + " x " + std::to_string(cols) + ")", "size",
                           ""});
        }
        if (cols > 1) {
            ExpressionText scratch = e;
            MatrixText& y = scratch.matrices[m];
            y.cols.value = cols - 1;
            y.cols.text = std::to_string(cols - 1);
            std::vector<NumberText> kept;
            for (std::size_t k = 0; k < x.values.size(); ++k) {
                if (k % static_cast<std::size_t>(cols) != static_cast<std::size_t>(cols - 1))
                    kept.push_back(x.values[k]);
            }
            y.values = std::move(kept);
            out.push_back({render(scratch),
                           "one column more" + of + std::to_string(rows) + " x " + std::to_string(cols - 1) + ")",
                           "size", ""});
        }
    }
    return out;
}

// One value left out, and one added at the end.
std::vector<Candidate> counts(const ExpressionText& e, const std::string& text) {
    std::vector<Candidate> out;
    for (const ValueAt& at : valuesOf(e)) {
        if (out.size() >= kPerKind) break;
        ExpressionText scratch = e;
        std::vector<NumberText>& values = scratch.matrices[at.matrix].values;
        const std::string value = values[at.index].text;
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(at.index));
        out.push_back({render(scratch), "one value more in the " + ordinal(at.matrix + 1) + " matrix (" + value + ")",
                       "value-count", ""});
    }
    const std::size_t end = text.find_last_not_of(" \t\n\v\f\r") + 1;
    out.push_back({text.substr(0, end) + " 0" + text.substr(end), "one value fewer at the end", "value-count", ""});
    return out;
}

// ---- Trying them.

class Search {
public:
    Search(const TryTexts& tryTexts, int64_t maxTries) : tryTexts_(tryTexts), left_(maxTries) {}

    // The index of the first candidate that passes, trying as many as the
    // budget allows; none when none does.
    std::optional<std::size_t> firstPassing(const std::vector<Candidate>& candidates) {
        std::vector<std::string> texts;
        texts.reserve(candidates.size());
        for (const Candidate& c : candidates) texts.push_back(c.text);
        const std::vector<TryResult> results = run(texts);
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i] == TryResult::Passes) return i;
        }
        return std::nullopt;
    }

    // Each text's result, as many as the budget allows (the rest Other).
    std::vector<TryResult> run(std::vector<std::string> texts) {
        if (static_cast<int64_t>(texts.size()) > left_)
            texts.resize(static_cast<std::size_t>(std::max<int64_t>(left_, 0)));
        if (texts.empty()) return {};
        left_ -= static_cast<int64_t>(texts.size());
        tries_ += static_cast<int64_t>(texts.size());
        return tryTexts_(texts);
    }

    bool spent() const { return left_ <= 0; }
    int64_t tries() const { return tries_; }

private:
    const TryTexts& tryTexts_;
    int64_t left_;
    int64_t tries_ = 0;
};

int64_t magnitude(int64_t x) { return x < 0 ? -x : x; }

// A usual cause of a difference that begins between two adjacent values.
std::string valueCause(int64_t passes, int64_t fails) {
    const int64_t low = std::min(magnitude(passes), magnitude(fails));
    const int64_t high = std::max(magnitude(passes), magnitude(fails));
    if (fails == INT32_MIN) return "-2147483648 printed or negated its own way (2147483648 does not fit in 32 bits)";
    if (high - low != 1) return "";
    if (low == (int64_t{1} << 24)) return "values in float, which holds whole numbers exactly only up to 2^24";
    if (low == (int64_t{1} << 15) - 1 || low == (int64_t{1} << 15) || low == (int64_t{1} << 16) - 1) {
        return "a 16-bit type (short) for the values";
    }
    return "";
}

// The value at `at` bisected between 0, which passes, and its own, which
// fails: eight tries a round, down to two adjacent values (or as far as the
// tries go and every try is one of the two).
Candidate bisected(const ExpressionText& e, const ValueAt& at, const Failure& how, Search& search,
                   std::string& failing) {
    int64_t passes = 0;
    int64_t fails = e.matrices[at.matrix].values[at.index].value;
    while (magnitude(fails - passes) > 1 && !search.spent()) {
        std::vector<int64_t> points;
        std::vector<std::string> texts;
        for (int k = 1; k < 8; ++k) {
            const int64_t p = passes + (fails - passes) * k / 8;
            if (p != passes && p != fails && (points.empty() || p != points.back())) {
                points.push_back(p);
                texts.push_back(withValue(e, at, p));
            }
        }
        const std::vector<TryResult> results = search.run(texts);
        if (results.size() < points.size()) break;
        // The first that does not pass: the step from the last that did.
        std::size_t k = 0;
        while (k < results.size() && results[k] == TryResult::Passes) ++k;
        if (k < results.size() && results[k] == TryResult::Other) {
            if (k > 0) passes = points[k - 1];
            break;
        }
        if (k > 0) passes = points[k - 1];
        if (k < results.size()) fails = points[k];
    }
    failing = withValue(e, at, fails);
    return {withValue(e, at, passes), "the value " + std::to_string(fails) + " instead of " + std::to_string(passes),
            "value", how.referenceAccepts ? valueCause(passes, fails) : ""};
}

// ---- Isolating delta debugging, for a case that no single change passes.

// A text as parts: each the white space before a token and the token, and
// the white space at the end as a part of its own.
std::vector<std::string> parts(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && isFormatSpace(text[i])) ++i;
        while (i < text.size() && !isFormatSpace(text[i])) ++i;
        out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// The steps from `from` to `to`: each part kept, left out or added, as the
// longest common sequence of parts gives them.
struct Step {
    enum { Keep, Drop, Add } what;
    std::string part;
};

std::vector<Step> steps(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    const std::size_t n = from.size();
    const std::size_t m = to.size();
    std::vector<std::vector<uint32_t>> common(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = from[i] == to[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<Step> out;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && from[i] == to[j]) {
            out.push_back({Step::Keep, from[i++]});
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            out.push_back({Step::Add, to[j++]});
        } else {
            out.push_back({Step::Drop, from[i++]});
        }
    }
    return out;
}

// The most parts delta debugging aligns: the alignment takes their product
// in memory and time.
constexpr std::size_t kMostParts = 1000;

// The passing seed with the changes in `applied` (indices of the steps that
// are not Keep) made.
std::string applied(const std::vector<Step>& s, const std::vector<bool>& on) {
    std::string out;
    std::size_t c = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].what == Step::Keep) {
            out += s[i].part;
            continue;
        }
        const bool made = on[c++];
        if ((s[i].what == Step::Add) == made) out += s[i].part;
    }
    return out;
}

std::optional<std::pair<std::string, std::string>> isolate(const std::string& failingCase, Search& search) {
    const std::vector<std::string> seeds = {"1 1\n0\n", ""};
    std::string seed;
    bool found = false;
    for (const std::string& s : seeds) {
        if (s == failingCase) continue;
        const std::vector<TryResult> r = search.run({s});
        if (!r.empty() && r[0] == TryResult::Passes) {
            seed = s;
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;
    const std::vector<std::string> from = parts(seed);
    const std::vector<std::string> to = parts(failingCase);
    if (from.size() > kMostParts || to.size() > kMostParts) return std::nullopt;
    const std::vector<Step> s = steps(from, to);
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i].what != Step::Keep) changes.push_back(i);
    }
    // The changes made in the input that passes and in the one that fails.
    std::vector<bool> pass(changes.size(), false);
    std::vector<bool> fail(changes.size(), true);
    std::size_t n = 2;
    while (!search.spent()) {
        std::vector<std::size_t> delta;
        for (std::size_t c = 0; c < changes.size(); ++c) {
            if (fail[c] && !pass[c]) delta.push_back(c);
        }
        if (delta.size() <= 1) break;
        n = std::min(n, delta.size());
        // Each chunk added to the one that passes, and taken from the one
        // that fails.
        std::vector<std::vector<bool>> added;
        std::vector<std::vector<bool>> taken;
        std::vector<std::string> texts;
        for (std::size_t k = 0; k < n; ++k) {
            std::vector<bool> a = pass;
            std::vector<bool> t = fail;
            for (std::size_t d = delta.size() * k / n; d < delta.size() * (k + 1) / n; ++d) {
                a[delta[d]] = true;
                t[delta[d]] = false;
            }
            texts.push_back(applied(s, a));
            texts.push_back(applied(s, t));
            added.push_back(std::move(a));
            taken.push_back(std::move(t));
        }
        const std::vector<TryResult> r = search.run(texts);
        if (r.size() < texts.size()) break;
        const auto result = [&](std::size_t k, bool add) { return r[2 * k + (add ? 0 : 1)]; };
        bool moved = false;
        // A chunk that alone makes the passing one fail, or whose absence
        // alone makes the failing one pass: the difference narrows to it.
        for (std::size_t k = 0; k < n && !moved; ++k) {
            if (result(k, true) == TryResult::Fails) {
                fail = added[k];
                moved = true;
            } else if (result(k, false) == TryResult::Passes) {
                pass = taken[k];
                moved = true;
            }
        }
        if (moved) {
            n = 2;
            continue;
        }
        for (std::size_t k = 0; k < n && !moved; ++k) {
            if (result(k, true) == TryResult::Passes) {
                pass = added[k];
                moved = true;
            } else if (result(k, false) == TryResult::Fails) {
                fail = taken[k];
                moved = true;
            }
        }
        if (moved) {
            n = std::max<std::size_t>(n - 1, 2);
            continue;
        }
        if (n >= delta.size()) break;
        n = std::min(2 * n, delta.size());
    }
    return std::make_pair(applied(s, fail), applied(s, pass));
}

// Where two texts differ: their common start and end.
void span(NearestPassing& n) {
    const std::string& f = n.failing;
    const std::string& p = n.passing;
    std::size_t begin = 0;
    while (begin < f.size() && begin < p.size() && f[begin] == p[begin]) ++begin;
    std::size_t tail = 0;
    while (tail < f.size() - begin && tail < p.size() - begin && f[f.size() - 1 - tail] == p[p.size() - 1 - tail]) {
        ++tail;
    }
    std::size_t fEnd = f.size() - tail;
    std::size_t pEnd = p.size() - tail;
    // A token changed into another: the whole of it, "[-2147483648]" rather
    // than "-214748364[8]".
    const auto token = [](std::string_view t) { return !t.empty() && std::none_of(t.begin(), t.end(), isFormatSpace); };
    if (token(std::string_view(f).substr(begin, fEnd - begin)) &&
        token(std::string_view(p).substr(begin, pEnd - begin))) {
        while (begin > 0 && !isFormatSpace(f[begin - 1])) --begin;
        while (fEnd < f.size() && !isFormatSpace(f[fEnd]) && pEnd < p.size() && f[fEnd] == p[pEnd]) {
            ++fEnd;
            ++pEnd;
        }
    }
    n.begin = begin;
    n.failingEnd = fEnd;
    n.passingEnd = pEnd;
}

}  // namespace

std::optional<NearestPassing> nearestPassing(const std::string& failingCase, const Verdict& v, const TryTexts& tryTexts,
                                             int64_t maxTries) {
    Search search(tryTexts, maxTries);
    const ExpressionText e = parseExpression(failingCase);
    const bool referenceAccepts = v.expectedStatus == 0;
    const Failure how{referenceAccepts, v.kind == DiffKind::Status ? v.exitStatus == 0 : referenceAccepts};
    NearestPassing n;
    n.failing = failingCase;
    std::optional<Candidate> found;
    const auto first = [&](const std::vector<Candidate>& candidates) {
        if (found) return;
        if (const std::optional<std::size_t> i = search.firstPassing(candidates)) found = candidates[*i];
    };
    first(spellings(e, how));
    first(gaps(e, how));
    first(ends(e, how));
    // A value made 0, then bisected. A difference that only 0 takes away
    // ("the value 1 instead of 0") says little: other changes come first.
    std::optional<Candidate> toZero;
    std::string toZeroFailing;
    if (!found) {
        std::vector<Candidate> zeros;
        std::vector<ValueAt> where;
        for (const ValueAt& at : valuesOf(e)) {
            if (e.matrices[at.matrix].values[at.index].value == 0 || zeros.size() >= kPerKind) continue;
            zeros.push_back({withValue(e, at, 0), "", "value", ""});
            where.push_back(at);
        }
        if (const std::optional<std::size_t> i = search.firstPassing(zeros)) {
            std::string failing;
            Candidate c = bisected(e, where[*i], how, search, failing);
            if (c.change == "the value 1 instead of 0" || c.change == "the value -1 instead of 0") {
                toZero = std::move(c);
                toZeroFailing = std::move(failing);
            } else {
                found = std::move(c);
                n.failing = std::move(failing);
            }
        }
    }
    // A value 0 made 1: a difference that only a 0 makes (a printing of
    // its own that writes no digit for it), told by that value rather than
    // by a row or column that leaves it out.
    if (!found && !toZero) {
        std::vector<Candidate> ones;
        for (const ValueAt& at : valuesOf(e)) {
            if (e.matrices[at.matrix].values[at.index].value != 0 || ones.size() >= kPerKind) continue;
            ones.push_back({withValue(e, at, 1), "the value 0 instead of 1", "value", ""});
        }
        if (const std::optional<std::size_t> i = search.firstPassing(ones)) found = ones[*i];
    }
    if (!found) first(sizes(e, how));
    if (!found) first(operators(e, how));
    if (!found && toZero) {
        found = std::move(toZero);
        n.failing = std::move(toZeroFailing);
    }
    if (!found) first(counts(e, failingCase));
    if (found) {
        n.passing = found->text;
        n.change = found->change;
        n.kind = found->kind;
        n.cause = found->cause;
    } else if (const std::optional<std::pair<std::string, std::string>> pair = isolate(failingCase, search)) {
        n.failing = pair->first;
        n.passing = pair->second;
        n.kind = "isolated";
    } else {
        return std::nullopt;
    }
    span(n);
    if (n.kind == "isolated") {
        const std::string_view f = std::string_view(n.failing).substr(n.begin, n.failingEnd - n.begin);
        const std::string_view p = std::string_view(n.passing).substr(n.begin, n.passingEnd - n.begin);
        n.change = p.empty()   ? "an extra " + quotedText(f)
                   : f.empty() ? quotedText(p) + " missing"
                               : quotedText(f) + " instead of " + quotedText(p);
    }
    n.tries = search.tries();
    return n;
}

Hint describeNearest(const NearestPassing& n) {
    return Hint{n.kind,
                "fails with " + marked(n.failing, n.begin, n.failingEnd) + ", passes with " +
                    marked(n.passing, n.begin, n.passingEnd) + ": the only change is " + n.change +
                    (n.passingIsBadInput ? "; the one that passes is bad input, rejected by the program and the "
                                           "reference alike: no valid input this near the case passes"
                                         : ""),
                n.cause};
}

}  // namespace genref::checker
