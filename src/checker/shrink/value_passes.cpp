// The passes on an input's values: made 0, 1, half of themselves or plain,
// many at a time first.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "checker/input/expression.h"
#include "checker/shrink/order.h"
#include "checker/shrink/outline.h"
#include "checker/shrink/passes.h"

namespace genref::checker::shrinking {

namespace {

// The input with every value 0 and laid out plainly, made from its outline:
// a parse of a big input takes many times its size.
std::optional<std::string> zeroed(const Outlined& x) {
    const ExpressionOutline& o = x.outline;
    if (o.matrices.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < o.matrices.size(); ++i) {
        const Shape s = o.shapes[i];
        if (i > 0) out += std::string("\n") + x.op(i - 1) + "\n";
        out += std::to_string(s.rows) + " " + std::to_string(s.cols);
        for (int32_t r = 0; s.cols > 0 && r < s.rows; ++r) {
            out += "\n0";
            for (int32_t c = 1; c < s.cols; ++c) out += " 0";
        }
    }
    if (o.operators.size() == o.matrices.size()) out += std::string("\n") + x.op(o.matrices.size() - 1);
    const std::string_view rest = std::string_view(x.text).substr(o.rest);
    out += std::all_of(rest.begin(), rest.end(), isFormatSpace) ? std::string_view("\n") : rest;
    return out;
}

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

}  // namespace

std::optional<std::string> allZero(const std::string& input) {
    std::optional<std::string> zeros = zeroed(Outlined(input));
    if (zeros && simplerThan(*zeros, input)) return zeros;
    return std::nullopt;
}

Candidates simplifyValues(const std::string& input) {
    if (!parseable(input)) return Candidates{};
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    // Values [first, first + length) of the matrices [matrix, matrix +
    // matrices): all of them when `length` is 0.
    struct Change {
        std::size_t matrix;
        std::size_t matrices;
        std::size_t first;
        std::size_t length;
        std::string to;
        bool vetted;  // chosen for this one value already (else: only where it makes a value plainer)
    };
    auto changes = std::make_shared<std::vector<Change>>();
    const std::size_t n = e->matrices.size();
    // Whole matrices first, many at a time: 0 everywhere, then 1.
    for (const char* to : {"0", "1"}) {
        changes->push_back({0, n, 0, 0, to, false});
        for (const auto& [start, length] : chunks(n, kChunksPerLevel)) {
            if (length < n) changes->push_back({start, length, 0, 0, to, false});
        }
    }
    // Then within a matrix, where there are few of them.
    for (std::size_t m = 0; m < n && n <= kValuesOneByOne; ++m) {
        const std::vector<NumberText>& values = e->matrices[m].values;
        if (values.size() > kValuesOneByOne) {
            for (const auto& [start, length] : chunks(values.size(), kChunksPerLevel)) {
                changes->push_back({m, 1, start, length, "0", false});
            }
            continue;
        }
        for (std::size_t j = 0; j < values.size(); ++j) {
            for (std::string& to : simplerValues(values[j])) changes->push_back({m, 1, j, 1, std::move(to), true});
        }
    }
    Candidates s;
    s.shortensOnly = false;
    s.count = changes->size();
    s.make = [e, changes](std::size_t i) -> std::optional<std::string> {
        const Change& c = (*changes)[i];
        // Changed in place, written, and put back.
        std::vector<std::pair<NumberText*, std::string>> saved;
        for (std::size_t m = c.matrix; m < c.matrix + c.matrices; ++m) {
            std::vector<NumberText>& values = e->matrices[m].values;
            const std::size_t end = c.length == 0 ? values.size() : c.first + c.length;
            for (std::size_t j = c.first; j < end; ++j) {
                NumberText& v = values[j];
                if (v.text == c.to || (!c.vetted && !plainer(c.to, v.text))) continue;
                saved.emplace_back(&v, v.text);
                v.text = c.to;
            }
        }
        if (saved.empty()) return std::nullopt;
        std::string out = render(*e);
        for (auto& [v, text] : saved) v->text = std::move(text);
        return out;
    };
    return s;
}

}  // namespace genref::checker::shrinking
