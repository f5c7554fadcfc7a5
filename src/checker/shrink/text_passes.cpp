// The passes on an input's text: its layout made plain, and delta debugging
// over tokens (runs of white space, runs of digits, single other characters)
// and over bytes, for faults of layout and for inputs that are no expression
// at all.
#include <memory>

#include "checker/input/expression.h"
#include "checker/shrink/order.h"
#include "checker/shrink/passes.h"

namespace genref::checker::shrinking {

namespace {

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
    auto parts = std::make_shared<std::vector<std::string>>(tokens(input));
    auto ranges = std::make_shared<std::vector<std::pair<std::size_t, std::size_t>>>(
        chunks(parts->size(), input.size() <= kTokensFinely ? 256 : kChunksPerLevel));
    Candidates s;
    s.count = ranges->size();
    s.make = [parts, ranges](std::size_t i) -> std::optional<std::string> {
        const auto [start, length] = (*ranges)[i];
        return joined(*parts, start, length);
    };
    return s;
}

Candidates simplifyTokens(const std::string& input) {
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
    Candidates s;
    s.shortensOnly = false;
    s.count = changes->size();
    s.make = [parts, changes](std::size_t i) -> std::optional<std::string> {
        std::vector<std::string> changed = *parts;
        changed[(*changes)[i].token] = (*changes)[i].to;
        return joined(changed, 0, 0);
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
