// The passes on an input's text: its layout made plain, and delta debugging
// over tokens (runs of white space, runs of digits, single other characters)
// and over bytes, for faults of layout and for inputs that are no expression
// at all.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "checker/input/expression.h"
#include "checker/shrink/order.h"
#include "checker/shrink/outline.h"
#include "checker/shrink/passes.h"

namespace genref::checker::shrinking {

namespace {

// Where each token of the text begins (runs of white space, runs of digits,
// single other characters), and its end last; nothing where there are more
// than `most` tokens or the text is 4 GiB or more.
std::optional<std::vector<uint32_t>> tokenBounds(const std::string& text, std::size_t most) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    std::vector<uint32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (out.size() == most) return std::nullopt;
        out.push_back(static_cast<uint32_t>(i));
        std::size_t j = i + 1;
        if (isFormatSpace(text[i])) {
            while (j < text.size() && isFormatSpace(text[j])) ++j;
        } else if (isDecimalDigit(text[i])) {
            while (j < text.size() && isDecimalDigit(text[j])) ++j;
        }
        i = j;
    }
    out.push_back(static_cast<uint32_t>(text.size()));
    return out;
}

// The text with tokens [first, first + count) replaced by `with`.
std::string replaced(const std::string& text, const std::vector<uint32_t>& bounds, std::size_t first, std::size_t count,
                     std::string_view with) {
    std::string out = text.substr(0, bounds[first]);
    out += with;
    out += std::string_view(text).substr(bounds[first + count]);
    return out;
}

// Inputs up to this size are cut down to single tokens; larger ones (whose
// structure the steps before could not shrink) in coarser pieces only.
constexpr std::size_t kTokensFinely = 4096;

// Above this size, an input is cut into tokens only where most of it is not
// matrices and operators (which the steps before take care of).
constexpr std::size_t kTokensAtAll = std::size_t{64} << 10;

constexpr std::size_t kTokensOneByOne = 512;

constexpr std::size_t kBytesOneByOne = 4096;

}  // namespace

// Plain layout: a header line, a line per row, each operator on a line of
// its own, a newline at the end.
Candidates plainLayout(const std::string& input) {
    if (!parseable(input)) return Candidates{};
    auto e = std::make_shared<ExpressionText>(parseExpression(input));
    auto gaps = std::make_shared<std::vector<PlainGap>>(plainGaps(*e));
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>();
    ranges->emplace_back(0, gaps->size());
    for (const auto& r : chunks(gaps->size(), kChunksPerLevel)) ranges->push_back(r);
    Candidates s;
    s.shortensOnly = false;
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

std::optional<std::string> laidOutPlainly(const std::string& input) {
    const Candidates plain = plainLayout(input);
    if (plain.count == 0) return std::nullopt;
    std::optional<std::string> c = plain.make(0);
    if (c && *c == input) return std::nullopt;
    return c;
}

Candidates removeTokens(const std::string& input) {
    if (input.size() > kTokensAtAll && outlineExpression(input).rest < input.size() / 2) return Candidates{};
    std::optional<std::vector<uint32_t>> bounds = tokenBounds(input, SIZE_MAX);
    if (!bounds) return Candidates{};
    auto text = std::make_shared<std::string>(input);
    auto at = std::make_shared<std::vector<uint32_t>>(std::move(*bounds));
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        chunks(at->size() - 1, input.size() <= kTokensFinely ? 256 : kChunksPerLevel));
    Candidates s;
    s.count = ranges->size();
    s.make = [text, at, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        return replaced(*text, *at, start, length, "");
    };
    return s;
}

Candidates simplifyTokens(const std::string& input) {
    std::optional<std::vector<uint32_t>> bounds = tokenBounds(input, kTokensOneByOne);
    if (!bounds) return Candidates{};
    auto text = std::make_shared<std::string>(input);
    auto at = std::make_shared<std::vector<uint32_t>>(std::move(*bounds));
    struct Change {
        std::size_t token;
        const char* to;
    };
    auto changes = std::make_shared<std::vector<Change>>();
    for (std::size_t i = 0; i + 1 < at->size(); ++i) {
        const std::string_view t = std::string_view(input).substr((*at)[i], (*at)[i + 1] - (*at)[i]);
        // White space becomes a blank or a newline, a number 0 or 1; never
        // the one into the other.
        if (isFormatSpace(t[0])) {
            if (t == " " || t == "\n") continue;
            for (const char* to : {" ", "\n"}) changes->push_back({i, to});
        } else if (isDecimalDigit(t[0])) {
            for (const char* to : {"0", "1"}) {
                if (plainer(to, t)) changes->push_back({i, to});
            }
        }
    }
    Candidates s;
    s.shortensOnly = false;
    s.count = changes->size();
    s.make = [text, at, changes](std::size_t i) -> std::optional<std::string> {
        return replaced(*text, *at, (*changes)[i].token, 1, (*changes)[i].to);
    };
    return s;
}

Candidates removeBytes(const std::string& input) {
    auto text = std::make_shared<std::string>(input);
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        input.size() <= kBytesOneByOne ? chunks(input.size(), 512)
                                       : std::vector<std::pair<std::size_t, std::size_t>>{});
    Candidates s;
    s.count = ranges->size();
    s.make = [text, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        std::string out = *text;
        out.erase(start, length);
        return out;
    };
    return s;
}

}  // namespace genref::checker::shrinking
