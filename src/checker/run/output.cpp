/*
 * Turns the results of a run into text: coloured lines and a table for a terminal, and one JSON
 * object for other programs. The JSON is joined by hand from small helpers, some returning a whole
 * value and some a few members without braces, so the caller supplies the commas and brackets
 * around them. Text that may hold arbitrary bytes goes through jsonString before it is joined in.
 * Only the check of standard output keeps state between calls; the rest work from their arguments
 * alone.
 */
#include "checker/run/output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "checker/judge/diff.h"
#include "checker/judge/units.h"
#include "checker/judge/verdict.h"
#include "checker/run/files.h"

namespace genref::checker {

namespace {

// These are the terminal's colour sequences for bold green, bold red and plain green. With no
// default in the switch, a compiler that checks enums can point out a Paint added without a
// colour.
const char* escapeOf(Paint paint) {
    switch (paint) {
        case Paint::Agrees: return "\033[1;32m";
        case Paint::Differs: return "\033[1;31m";
        case Paint::Expected: return "\033[32m";
    }
    return "";
}

// This resets every attribute, not just the colour, so painted text placed inside other painted
// text would end the outer colour too.
constexpr char kPlain[] = "\033[0m";

// The part of a report line in quotes after `word`: where it starts (just
// past the opening quote) and ends (the closing quote), or false.
bool quotedPart(const std::string& line, const char* word, std::size_t* from, std::size_t* to) {
    // `word` itself ends in the opening quote, so the search for a quote from its start finds that
    // one. The closing quote is the last on the line, which keeps quotes inside the text as part
    // of it.
    const std::size_t at = line.find(word);
    if (at == std::string::npos) return false;
    *from = line.find('"', at) + 1;
    *to = line.rfind('"');
    // A failed find gives npos, and npos + 1 wraps to 0, hence the test of `from` against 0. With
    // a single quote on the line, both searches find it: for a quote at 4, `from` is 5 and `to` is
    // 4, which the last test rejects.
    return *from != 0 && *to != std::string::npos && *to >= *from;
}

std::string paintedRange(const std::string& line, std::size_t from, std::size_t to, Paint paint) {
    // An empty range gets no colour codes at all. This happens when one text is the start of the
    // other: for "ab" against "abc" only the c is painted.
    if (from >= to) return line;
    return line.substr(0, from) + escapeOf(paint) + line.substr(from, to - from) + kPlain + line.substr(to);
}

// Takes its own copy, since sorting would otherwise reorder the caller's figures. For an even
// count it gives the upper of the two middle values: 3 for 1, 2, 3, 10.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// On an empty vector max_element returns the end, which must not be read, hence the test first.
double largestOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Keeps nine significant digits, so 1234567891 is written 1.23456789e+09, which is still a JSON
// number. The value must be finite, as JSON has no way to write infinity or NaN.
std::string jsonNumber(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", x);
    return text;
}

std::string jsonOrNull(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

// These words go into the JSON as they stand, so changing one changes what a reader of --json has
// to match.
const char* kindName(DiffKind kind) {
    switch (kind) {
        case DiffKind::None: return "none";
        case DiffKind::CouldNotStart: return "could-not-start";
        case DiffKind::Crash: return "crash";
        case DiffKind::TimeLimit: return "time-limit";
        case DiffKind::OutputLimit: return "output-limit";
        case DiffKind::OtherLimit: return "other-limit";
        case DiffKind::Status: return "status";
        case DiffKind::Output: return "output";
        case DiffKind::Message: return "message";
    }
    return "none";
}

// The length of the UTF-8 sequence at text[i], or 0 where it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8Length(std::string_view text, std::size_t i) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    std::size_t n = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // the second byte's range
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin an overlong form
    // of an ASCII character, so all of these fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // After E0, a second byte below A0 would spell a code point under U+0800, which fits in
        // two bytes.
        if (b == 0xE0) low = 0xA0;
        // After ED, a second byte above 9F would spell a surrogate: ED A0 80 would be U+D800.
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // The same two limits for four bytes: F0 followed by less than 90 is overlong (under
        // U+10000), and F4 followed by more than 8F is past U+10FFFF.
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length test must come first, because indexing a string_view past its end is not checked.
    // A sequence cut off by the end of the text thus gives 0.
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

// Declared here because helpers above its body already call it.
std::string listJson(const std::vector<std::string>& words);

// Gives two members without braces, to be placed inside an object that the caller has open.
std::string savedJson(const Saved& saved) {
    const bool ok = saved.folderError.empty();
    return "\"saved\": " + (ok ? jsonString(saved.folder.string()) : "null") +
           ", \"save_error\": " + jsonOrNull(saved.folderError);
}

// -M and -A: each tool's sample and the kinds of fault it found.
std::string memoryJson(const std::vector<ToolSample>& tools) {
    std::string out = "[";
    bool any = false;
    for (const ToolSample& m : tools) {
        // A tool that did not run is left out of the list. That is why `any`, and not the index,
        // decides on the comma: if the first tool is passed over, the second must still open the
        // list without one.
        if (!m.notRun.empty()) continue;
        out += std::string(any ? ",\n    " : "\n    ") + "{\"tool\": " + jsonString(m.tool.name) +
               ", \"sample\": " + std::to_string(m.planned) + ", \"runs\": " + std::to_string(m.run) +
               ", \"unfinished\": " + std::to_string(m.unfinished) +
               ", \"still_reachable\": " + std::to_string(m.reachable) +
               ", \"budget_reached\": " + (m.budgetReached ? "true" : "false") +
               ", \"median_seconds\": " + jsonNumber(m.medianSeconds) +
               ", \"median_bytes\": " + std::to_string(m.medianMemory) + ", \"differences\": [";
        any = true;
        for (std::size_t k = 0; k < m.findings.size(); ++k) {
            out += std::string(k == 0 ? "\n      " : ",\n      ") + toolFindingJson(m.findings[k]);
        }
        out += m.findings.empty() ? "]}" : "\n    ]}";
    }
    return out + (any ? "\n  ]" : "]");
}

// What a memory tool found in a plain difference's case.
std::string toolOnCaseJson(const ToolOnCase& t) {
    // Reads the first fault without a test, so the caller must pass a report that has at least
    // one.
    return "{\"tool\": " + jsonString(t.tool.name) +
           ", \"kind\": " + jsonString(kindName(t.report.faults.front().kind)) +
           ", \"lines\": " + listJson(describeFirstFault(t.report.faults)) + "}";
}

// The models of a wrong reading tried on the case, those that gave the
// program's answer on it, and those that gave it on the original instance
// too.
std::string modelsJson(const CauseCheck& c) {
    std::vector<std::string> tried;
    std::vector<std::string> onCase;
    std::vector<std::string> onOriginal;
    for (const ModelTrial& t : c.models) {
        // A model that was evaluated but gave another answer appears in "tried" and not in
        // "matched_case", which tells it apart from one that was not evaluated.
        if (t.onCase != Fit::NotEvaluated) tried.push_back(t.name);
        if (t.onCase == Fit::Reproduces) onCase.push_back(t.name);
        if (t.onOriginal == Fit::Reproduces) onOriginal.push_back(t.name);
    }
    return "{\"not_tried\": " + jsonOrNull(c.notTried) + ", \"tried\": " + listJson(tried) +
           ", \"matched_case\": " + listJson(onCase) + ", \"matched_original\": " + listJson(onOriginal) + "}";
}

// The input nearest to the case that passes: the pair, the change between
// them and its usual cause.
std::string nearestJson(const NearestPassing& n) {
    return "{\"failing\": " + jsonString(n.failing) + ", \"passing\": " + jsonString(n.passing) +
           ", \"change\": " + jsonString(n.change) + ", \"kind\": " + jsonString(n.kind) +
           ", \"cause\": " + jsonOrNull(n.cause) +
           ", \"passing_is_bad_input\": " + (n.passingIsBadInput ? "true" : "false") + "}";
}

// How the case was shrunk: the tries, and what each pass of the shrinker
// did; null where it was not.
std::string shrinkingJson(const Shrinking& s) {
    if (s.state != Shrinking::State::Shrunk) return "null";
    const ShrinkResult& r = s.result;
    std::string out = "{\"tries\": " + std::to_string(r.tries) + ", \"remembered\": " + std::to_string(r.remembered) +
                      ", \"seconds\": " + jsonNumber(r.seconds) + ", \"complete\": " + (r.complete ? "true" : "false") +
                      ", \"interrupted\": " + (s.interrupted ? "true" : "false") + ", \"passes\": [";
    for (std::size_t i = 0; i < r.passes.size(); ++i) {
        const PassFigures& p = r.passes[i];
        out += std::string(i == 0 ? "" : ", ") + "{\"name\": " + jsonString(p.name) +
               ", \"runs\": " + std::to_string(p.runs) + ", \"tries\": " + std::to_string(p.tries) +
               ", \"remembered\": " + std::to_string(p.remembered) + ", \"taken\": " + std::to_string(p.taken) +
               ", \"bytes_cut\": " + std::to_string(p.bytesCut) + ", \"seconds\": " + jsonNumber(p.seconds) + "}";
    }
    return out + "]}";
}

// Where a difference of size begins, and the hint the report gives of it.
std::string boundaryJson(const Finding& f) {
    if (!f.boundary) return "null";
    const Boundary& b = *f.boundary;
    const Hint h = describeBoundary(b, f.verdict);
    return "{\"unit\": " + jsonString(unitName(b.unit)) + ", \"of_result\": " + (b.ofResult ? "true" : "false") +
           ", \"passes\": " + std::to_string(b.passes) + ", \"fails\": " + std::to_string(b.fails) +
           ", \"hint\": {\"name\": " + jsonString(h.name) + ", \"sentence\": " + jsonString(sentence(h)) + "}}";
}

// How often the case kept showed a difference that may vary, run alone.
std::string reproductionJson(const Reproduction& r) {
    // No runs means no figures, so the whole object is null. Within it, a negative `shrunkFailed`
    // and a missing `unit` also become null, so that neither can be taken for a real count.
    if (r.runs == 0) return "null";
    return "{\"runs\": " + std::to_string(r.runs) + ", \"failed\": " + std::to_string(r.failed) +
           ", \"shrunk_failed\": " + (r.shrunkFailed < 0 ? std::string("null") : std::to_string(r.shrunkFailed)) +
           ", \"every_run_from\": " + (r.unit ? std::to_string(r.count) : std::string("null")) + "}";
}

std::string figuresJson(const Tally& tally) {
    const Figures& f = tally.figures();
    // The list of times decides for memory as well: both members are null together or both are
    // objects. Like savedJson, this returns members without outer braces.
    if (f.seconds.empty()) return "\"time\": null, \"memory\": null";
    return "\"time\": {\"median_seconds\": " + jsonNumber(median(f.seconds)) +
           ", \"largest_seconds\": " + jsonNumber(f.slowestSeconds) +
           ", \"largest_label\": " + jsonString(f.slowestLabel) +
           ", \"reference_median_seconds\": " + jsonNumber(median(f.referenceSeconds)) +
           ", \"reference_largest_seconds\": " + jsonNumber(largestOf(f.referenceSeconds)) +
           "},\n  \"memory\": {\"median_bytes\": " + jsonNumber(median(f.memory)) +
           ", \"largest_bytes\": " + std::to_string(f.largestMemory) +
           ", \"largest_label\": " + jsonString(f.largestLabel) +
           ", \"reference_median_bytes\": " + jsonNumber(median(f.referenceMemory)) +
           ", \"reference_largest_bytes\": " + jsonNumber(largestOf(f.referenceMemory)) + "}";
}

std::string listJson(const std::vector<std::string>& words) {
    std::string out = "[";
    // More than one character in `out` means that a word already follows the bracket, so a comma
    // is due. This holds for empty words too, since each adds at least its two quotes.
    for (const std::string& w : words) out += (out.size() > 1 ? ", " : "") + jsonString(w);
    return out + "]";
}

}  // namespace

std::string toolFindingJson(const Finding& f) {
    return "{\"kind\": " + jsonString(f.found.kind) + ", \"instances\": " + std::to_string(f.found.count) +
           ", \"label\": " + jsonString(f.found.label) + ", \"shrunk_bytes\": " + std::to_string(f.text.size()) +
           ", \"lines\": " + listJson(describeFirstFault(f.run.tool.faults)) + ", " + savedJson(f.saved) + "}";
}

std::string differenceJson(const Finding& f) {
    std::string out = "{\"kind\": \"" + std::string(kindName(f.verdict.kind)) + "\"";
    out += ", \"description\": " + jsonString(describe(f.verdict));
    out += ", \"instances\": " + std::to_string(f.found.count);
    // `first` counts from 0 and the JSON from 1, so the very first instance is written as 1.
    out += ", \"first_instance\": " + std::to_string(f.found.first + 1);
    out += ", \"label\": " + jsonString(f.found.label);
    out += ", \"expected_status\": " + std::to_string(f.verdict.expectedStatus);
    // The program's exit status; for a crash, as the manual says, its signal.
    const int actual = f.verdict.kind == DiffKind::Crash ? f.verdict.signal : f.verdict.exitStatus;
    out += ", \"actual_status\": " + std::to_string(actual);
    out += ", \"input_bytes\": " + std::to_string(f.found.text.size());
    out += ", \"shrunk_bytes\": " + std::to_string(f.text.size());
    out += ", \"cause\": ";
    out += f.cause ? "{\"reading\": " + jsonString(f.cause->name) +
                         ", \"sentence\": " + jsonString(sentence(*f.cause)) + "}"
                   : "null";
    out += ", \"models\": " + (f.models ? modelsJson(*f.models) : "null");
    out += ", \"nearest_passing\": " + (f.nearest ? nearestJson(*f.nearest) : "null");
    out += ", \"shrinking\": " + shrinkingJson(f.shrinking);
    out += ", \"boundary\": " + boundaryJson(f);
    out += ", \"reproduction\": " + reproductionJson(f.reproduction);
    // An error text means that there is no folder to name: "saved" is then null and "save_error"
    // holds the text. Without an error it is the other way round.
    const bool saved = f.saved.folderError.empty();
    out += ", \"saved\": " + (saved ? jsonString(f.saved.folder.string()) : "null");
    out += ", \"saved_before\": " + std::string(f.saved.already ? "true" : "false");
    out += ", \"save_error\": " + jsonOrNull(f.saved.folderError);
    out += ", \"memory\": [";
    bool any = false;
    for (const ToolOnCase& t : f.tools) {
        // Tools that found nothing must be passed over here, since toolOnCaseJson reads the first
        // fault. As in memoryJson, `any` keeps the commas right when the first tools are skipped.
        if (t.report.faults.empty()) continue;
        out += (any ? ", " : "") + toolOnCaseJson(t);
        any = true;
    }
    return out + "]}";
}

bool colourWanted(bool terminal, const char* noColor) { return terminal && (noColor == nullptr || *noColor == '\0'); }

std::string painted(std::string_view text, Paint paint, bool on) {
    if (!on) return std::string(text);
    return escapeOf(paint) + std::string(text) + kPlain;
}

std::string colourDifferingBytes(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // report.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::size_t ef = 0;
        std::size_t et = 0;
        std::size_t gf = 0;
        std::size_t gt = 0;
        // Both lines must have their quoted part; otherwise the line stays as it is and the next
        // one is tried as the start of a pair.
        if (!quotedPart(lines[i], "expected \"", &ef, &et) || !quotedPart(lines[i + 1], "got \"", &gf, &gt)) continue;
        // The bytes between the common start and the common end of the two.
        std::size_t head = 0;
        while (ef + head < et && gf + head < gt && lines[i][ef + head] == lines[i + 1][gf + head]) ++head;
        // Counts equal bytes from the end, stopping where the common start ended, so that no byte
        // is counted twice. For "12 5 9" against "12 47 9" the start is 3 bytes and the end 2,
        // which leaves 5 and 47 to paint.
        std::size_t tail = 0;
        while (et - tail > ef + head && gt - tail > gf + head &&
               lines[i][et - tail - 1] == lines[i + 1][gt - tail - 1]) {
            ++tail;
        }
        lines[i] = paintedRange(lines[i], ef + head, et - tail, Paint::Expected);
        lines[i + 1] = paintedRange(lines[i + 1], gf + head, gt - tail, Paint::Differs);
        // Steps over the "got" line just painted, so that it is not taken as the first line of
        // another pair.
        ++i;
    }
    std::string out;
    // Every line gets a newline, so a report that lacked one at its end gains it.
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::string familyTable(const Tally& tally, bool colour) {
    const std::vector<FamilyCounts> families = tally.families();
    // 6 is the length of the heading "family", the least the first column can be.
    std::size_t width = 6;
    for (const FamilyCounts& f : families) width = std::max(width, f.name.size());
    char row[256];
    std::snprintf(row, sizeof row, "\n  %-*s %9s %9s %9s  %s\n", static_cast<int>(width), "family", "instances",
                  "agree", "differ", "first difference");
    std::string out = row;
    for (const FamilyCounts& f : families) {
        // snprintf cuts a row that does not fit the buffer instead of writing past it. The star in
        // the format takes the width as an int, and %lld needs a long long, hence the casts.
        std::snprintf(row, sizeof row, "  %-*s %9lld %9lld ", static_cast<int>(width), f.name.c_str(),
                      static_cast<long long>(f.checked), static_cast<long long>(f.checked - f.differing));
        out += row;
        // The number is padded to its nine columns before it is painted. Padding afterwards would
        // count the bytes of the colour codes, which take no room on the screen, and the last
        // column would shift.
        std::snprintf(row, sizeof row, "%9lld", static_cast<long long>(f.differing));
        out += painted(row, Paint::Differs, colour && f.differing > 0);
        out += "  " + (f.firstKind.empty() ? std::string("-") : f.firstKind) + "\n";
    }
    return out;
}

std::string exportedLine(const Plan& plan, const Options& options, uint64_t bytes) {
    const std::string head = "Wrote " + counted(static_cast<int64_t>(plan.size()), "instance", "instances") + " (" +
                             humanBytes(bytes) + ", " + std::to_string(bytes) + " bytes) to " + options.exportDir + "/";
    int64_t random = 0;
    int64_t randomFamilies = 0;
    int64_t fixed = 0;
    // Each family's instances go to one of two sums. Random families are counted besides, because
    // -n applies to each of them and not to their total.
    for (const auto& [family, n] : plan.families()) {
        (family->random ? random : fixed) += n;
        randomFamilies += family->random ? 1 : 0;
    }
    // With instances from files, or with no edge cases, there is no surplus over -n to explain, so
    // the line ends after the folder.
    if (plan.ofFiles() || fixed == 0) return head + "\n";
    return head + ": " + counted(random, "random instance", "random instances") + " (-n " +
           std::to_string(options.randomCount) + " in each of " +
           counted(randomFamilies, "random family", "random families") + ") and " +
           counted(fixed, "edge case", "edge cases") + ", whose families run in full whatever -n is\n";
}

std::string printable(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // Taking an unsigned char matters: a negative char would be widened and printed with leading f
    // digits instead of as two digits.
    const auto hex = [&out](unsigned char c) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
    };
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8Length(name, i);
            // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
            const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
            if (n == 0 || c1) {
                // A byte that begins no valid sequence is escaped alone and reading goes on at the
                // next one, so C3 41 becomes \xc3 followed by A. A C1 control is valid UTF-8 and
                // has both its bytes escaped: C2 9B becomes \xc2\x9b.
                for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k) hex(static_cast<unsigned char>(name[i + k]));
                i += n == 0 ? 1 : n;
            } else {
                out.append(name.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            // 0x7f is DEL, the one ASCII control character above the printable range.
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            hex(c);
        } else {
            // A backslash passes through unchanged, so a name that really contains the characters
            // \n looks like one with a newline. The result is for reading, not for turning back
            // into the name.
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string standardOutputError() {
    // Atomic, so that if several threads find the failure, exactly one of them gets the message.
    static std::atomic<bool> said{false};
    // A successful call need not reset errno, so an old value would otherwise be reported as the
    // cause.
    errno = 0;
    // Output may still sit in the buffer, and a full disk may show only when it is flushed.
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // ferror catches a write that failed earlier even if this flush succeeds; errno is then
    // normally 0 and the message names no cause. The exchange comes last in the condition, so a
    // call that finds no failure does not use up the single report.
    if ((flushed && std::ferror(stdout) == 0) || said.exchange(true)) return "";
    return "could not write to standard output" + (error != 0 ? ": " + errorText(error) : std::string());
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8Length(text, i);
            // Each bad byte gives one replacement character, written as a six-character ASCII
            // escape, and reading resumes at the next byte. A valid sequence is copied as it is,
            // since JSON allows UTF-8 inside strings.
            out += n == 0 ? std::string("\\ufffd") : std::string(text.substr(i, n));
            i += n == 0 ? 1 : n;
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                // JSON requires escapes below 0x20; DEL is escaped along with them although JSON
                // would allow it raw. The escape takes six characters and a terminating zero,
                // which fit in the 8 bytes.
                if (c < 0x20 || c == 0x7f) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string jsonSummary(const Options& options, const Tally& tally, uint64_t instances,
                        const std::vector<Finding>& findings, int status, const std::vector<ToolSample>& tools,
                        const std::vector<PassedOver>& passedOver) {
    const std::vector<Finding>& handled = findings;
    const Counts& c = tally.counts();
    std::string out = "{\n  \"checker\": \"qelmora5-hw05-check\",\n";
    out += "  \"program\": " + listJson(options.program) + ",\n";
    // With inputs given by -i nothing is generated, so the seed has no meaning and is null.
    out += "  \"seed\": " + (options.inputs.empty() ? std::to_string(options.seed) : std::string("null")) + ",\n";
    out += "  \"inputs\": " + listJson(options.inputs) + ",\n";
    out += "  \"keep_going\": " + std::string(options.keepGoing ? "true" : "false") + ",\n";
    out += "  \"status\": " + std::to_string(status) + ",\n";
    // Any status other than the two named ones, kCheckUsage among them, is written as "nothing
    // checked".
    const char* verdict = status == kCheckAgrees ? "agrees" : status == kCheckDiffers ? "differs" : "nothing checked";
    out += "  \"verdict\": \"" + std::string(verdict) + "\",\n";
    out += "  \"instances\": " + std::to_string(instances) + ",\n";
    // The number that agree is not stored but derived: 500 checked with 3 differing gives 497. The
    // families below do the same.
    out += "  \"counts\": {\"checked\": " + std::to_string(c.checked) +
           ", \"agree\": " + std::to_string(c.checked - c.differing) + ", \"differ\": " + std::to_string(c.differing) +
           ", \"valid\": " + std::to_string(c.valid) + ", \"bad_input\": " + std::to_string(c.bad) +
           ", \"allocation_report\": " + std::to_string(c.other) + ", \"skipped\": " + std::to_string(c.skipped) +
           "},\n";
    out += "  \"skipped\": [";
    const std::vector<SkipReason> skips = tally.skips();
    for (std::size_t i = 0; i < skips.size(); ++i) {
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"reason\": " + jsonString(skips[i].reason) +
               ", \"instances\": " + std::to_string(skips[i].count) + ", \"first\": " + jsonString(skips[i].label) +
               "}";
    }
    // An empty list closes on the same line as []; otherwise the bracket goes on a line of its
    // own. The lists below follow the same pattern.
    out += skips.empty() ? "],\n" : "\n  ],\n";
    out += "  \"passed_over\": [";
    for (std::size_t i = 0; i < passedOver.size(); ++i) {
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"path\": " + jsonString(passedOver[i].path) +
               ", \"reason\": " + jsonString(passedOver[i].why) + "}";
    }
    out += passedOver.empty() ? "],\n" : "\n  ],\n";
    out += "  \"families\": [";
    const std::vector<FamilyCounts> families = tally.families();
    for (std::size_t i = 0; i < families.size(); ++i) {
        const FamilyCounts& f = families[i];
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": " + jsonString(f.name) +
               ", \"instances\": " + std::to_string(f.checked) +
               ", \"agree\": " + std::to_string(f.checked - f.differing) +
               ", \"differ\": " + std::to_string(f.differing) + ", \"first_difference\": " + jsonOrNull(f.firstKind) +
               "}";
    }
    out += families.empty() ? "],\n" : "\n  ],\n";
    // Repeats the first entry of "differences" so that a reader need not open the list. The test
    // for empty must come first, as front() on an empty vector is undefined.
    out +=
        "  \"first_difference\": " + (handled.empty() ? std::string("null") : differenceJson(handled.front())) + ",\n";
    out += "  \"differences\": [";
    for (std::size_t i = 0; i < handled.size(); ++i) {
        out += std::string(i == 0 ? "\n    " : ",\n    ") + differenceJson(handled[i]);
    }
    out += handled.empty() ? "],\n" : "\n  ],\n";
    out += "  \"memory_tools\": " + memoryJson(tools) + ",\n";
    // The time and memory members come last, so no comma follows them; a member added after them
    // would need one here.
    out += "  " + figuresJson(tally) + "\n}\n";
    return out;
}

}  // namespace genref::checker
