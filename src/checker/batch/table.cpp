/*
 * Renders a list of grades as a terminal table, as CSV, as a one-line tally and as JSON, each
 * returned as a string. The table is the lossy form: names and differences have control bytes
 * replaced and are cut to fit, and tiers without figures lose their column. CSV keeps fixed
 * columns and whole texts, and JSON wraps the batch's facts around the object text each grade
 * already carries.
 */
#include "checker/batch/table.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "checker/run/output.h"

namespace genref::checker::batch {

namespace {

// Lines of the table are at most this long.
constexpr std::size_t kWidth = 160;
// A name longer than this is cut in the table (the CSV has it whole).
constexpr std::size_t kLongestName = 28;

// Also the order in which counts are given. A grade is counted only if its verdict equals one of
// these exactly; another wording would add to the number of submissions but to no count.
constexpr const char* kVerdicts[] = {"pass", "fail", "compile error", "not run"};

// A name or a text as the terminal may show it: control bytes as '?'.
std::string shown(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and turn into '?'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return out;
}

// The text cut to `width` bytes, with "..." where it was cut.
std::string cut(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    // No room for text before the dots, so the cut is plain; width 0 gives an empty string.
    if (width <= 3) return text.substr(0, width);
    // A 40-byte name at width 28 keeps 25 bytes and the dots, or fewer if the cut would fall
    // inside a character.
    std::size_t keep = width - 3;
    // Not inside a character of UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return text.substr(0, keep) + "...";
}

std::string padded(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Quotes only where needed: a,"b becomes "a,""b" and plain text passes unchanged.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string jsonNumber(double x) {
    char text[40];
    // Six significant digits without trailing zeros: 2.50 gives 2.5, and 12.3456789 gives 12.3457.
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

}  // namespace

std::string tableText(const std::vector<Grade>& grades) {
    // A tier no submission was graded on (no -M, or no family of it chosen)
    // has no column.
    std::array<bool, kTiers> shownTier{};
    for (std::size_t t = 0; t < kTiers; ++t) {
        shownTier[t] = std::any_of(grades.begin(), grades.end(), [t](const Grade& g) { return !g.tiers[t].empty(); });
    }
    std::vector<std::string> heads = {"submission", "compiled", "warnings"};
    for (std::size_t t = 0; t < kTiers; ++t) {
        if (shownTier[t]) heads.emplace_back(tierWords(t));
    }
    heads.emplace_back("verdict");
    std::vector<std::vector<std::string>> rows;
    for (const Grade& g : grades) {
        std::vector<std::string> row = {cut(shown(g.name), kLongestName), g.compiled, g.warnings};
        for (std::size_t t = 0; t < kTiers; ++t) {
            // The same test as for the headings, so that row[c] belongs to heads[c]; the width
            // loop below relies on it.
            if (shownTier[t]) row.push_back(g.tiers[t]);
        }
        row.push_back(g.verdict);
        rows.push_back(std::move(row));
    }
    std::vector<std::size_t> widths(heads.size());
    for (std::size_t c = 0; c < heads.size(); ++c) {
        widths[c] = heads[c].size();
        for (const auto& row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    // Lays out the heading or one grade. The text in `last` takes no part in the widths, since
    // nothing follows it.
    const auto line = [&](const std::vector<std::string>& cells, const std::string& last) {
        std::string out;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // The name and the verdict to the left, the figures to the right.
            const bool left = c == 0 || c + 1 == cells.size();
            out += (c == 0 ? "" : "  ") + padded(cells[c], widths[c], !left);
        }
        // The last text gets what is left of the line: after 70 bytes of columns, 160 - 70 - 2 =
        // 88. With no room it is cut to nothing, and the blanks before it are stripped again.
        if (!last.empty()) out += "  " + cut(shown(last), out.size() + 2 < kWidth ? kWidth - out.size() - 2 : 0);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        // Takes effect when the columns alone pass kWidth.
        return cut(out, kWidth) + "\n";
    };
    std::string out = line(heads, "first difference");
    for (std::size_t i = 0; i < grades.size(); ++i) out += line(rows[i], grades[i].firstDifference);
    return out;
}

std::string csvText(const std::vector<Grade>& grades) {
    std::string out = kCsvHeader;
    out += '\n';
    for (const Grade& g : grades) {
        std::vector<std::string> fields = {csvField(g.name), g.compiled, g.warnings};
        // Tiers are written even when empty, so the fields keep matching kCsvHeader. Those that
        // skip csvField must hold no comma, quote or line break.
        fields.insert(fields.end(), g.tiers.begin(), g.tiers.end());
        fields.push_back(csvField(g.verdict));
        fields.push_back(csvField(g.firstDifference));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += ',';
            out += fields[i];
        }
        out += '\n';
    }
    return out;
}

std::string countsLine(const std::vector<Grade>& grades) {
    std::string out = std::to_string(grades.size()) + (grades.size() == 1 ? " submission" : " submissions");
    std::string counts;
    for (const char* verdict : kVerdicts) {
        const auto n =
            std::count_if(grades.begin(), grades.end(), [&](const Grade& g) { return g.verdict == verdict; });
        // Verdicts without a submission are left out here; the JSON lists them as 0.
        if (n == 0) continue;
        counts += (counts.empty() ? ": " : ", ") + std::to_string(n) + " " + verdict;
    }
    return out + counts;
}

std::string jsonText(const BatchFacts& b, const std::vector<Grade>& grades) {
    std::string out = "{\n  \"checker\": \"qelmora5-hw05-check\",\n";
    out += "  \"batch\": " + jsonString(b.folder) + ",\n";
    out += "  \"save_folder\": " + jsonString(b.saveDir) + ",\n";
    out += "  \"seed\": " + std::to_string(b.seed) + ",\n";
    out += "  \"sandboxed\": " + std::string(b.sandboxed ? "true" : "false") + ",\n";
    out += "  \"time_limit_seconds\": " + jsonNumber(b.timeLimit) + ",\n";
    out += "  \"memory_limit_mib\": " + std::to_string(b.memoryMiB) + ",\n";
    out += "  \"jobs\": " + std::to_string(b.jobs) + ",\n";
    out += "  \"instances\": {";
    for (std::size_t t = 0; t < kTiers; ++t) {
        out += std::string(t == 0 ? "" : ", ") + "\"" + tierColumn(t) + "\": " + std::to_string(b.instances[t]);
    }
    out += "},\n";
    out += "  \"interrupted\": " + std::string(b.interrupted ? "true" : "false") + ",\n";
    out += "  \"status\": " + std::to_string(b.status) + ",\n";
    out += "  \"seconds\": " + jsonNumber(b.seconds) + ",\n";
    out += "  \"counts\": {";
    for (std::size_t i = 0; i < std::size(kVerdicts); ++i) {
        const auto n =
            std::count_if(grades.begin(), grades.end(), [&](const Grade& g) { return g.verdict == kVerdicts[i]; });
        out += std::string(i == 0 ? "" : ", ") + jsonString(kVerdicts[i]) + ": " + std::to_string(n);
    }
    out += "},\n  \"submissions\": [";
    for (std::size_t i = 0; i < grades.size(); ++i) {
        const Grade& g = grades[i];
        // Its own object, and whether it was taken from an earlier run.
        const std::string object = g.json.size() > 1 ? g.json.substr(1) : "}";
        // The grade's object is spliced in without its opening brace: {"name": "a"} becomes
        // {"reused": false, "name": "a"}. An empty object or empty text leaves just "}", and then
        // no comma is written, as JSON allows none before a closing brace.
        out += std::string(i == 0 ? "\n    " : ",\n    ") + "{\"reused\": " + (g.reused ? "true" : "false") +
               (object == "}" ? "" : ", ") + object;
    }
    out += grades.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace genref::checker::batch
