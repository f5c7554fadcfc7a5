/*
 * Turns program output into text that a person can read: bytes are escaped and quoted, long lines
 * are cut or broken to a width, and two texts are compared line by line. showLines and
 * showDifference split their texts into views of the lines and print each through quotedCut, which
 * bounds its length. showsInFull applies the same limits beforehand, to tell whether such a
 * display would leave something out.
 */
#include "checker/judge/diff.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace genref::checker {

namespace {

// One byte as `quoted` shows it, added to `out`.
void appendEscaped(std::string& out, char ch) {
    // As a signed char, a byte from 0x80 up would be negative and pass the `c < ' '` test below;
    // unsigned, it is copied as it is, so UTF-8 text stays readable.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c < ' ' || c == 127) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += ch;
            }
    }
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) appendEscaped(out, ch);
    out += '"';
    return out;
}

std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n);
    // Numbers of up to four digits stay whole: 1234 gives "1234", while 65537 gives "65 537", the
    // blank falling where three digits remain.
    if (digits.size() < 5) return digits;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

std::string quotedCut(std::string_view line, std::size_t from) {
    // A start at or past the end shows the line from its beginning, which also covers the empty
    // line.
    if (from >= line.size()) from = 0;
    std::string shown;
    std::size_t end = from;
    std::string one;
    while (end < line.size()) {
        one.clear();
        appendEscaped(one, line[end]);
        // The limit counts bytes as shown, so a tab takes two, and an escape that doesn't fit is
        // left out whole rather than split.
        if (shown.size() + one.size() > kShownLineBytes) break;
        shown += one;
        ++end;
    }
    // Only a line shown completely goes without a note. Otherwise dots mark each side that was
    // cut, and positions count from 1: `from` = 30 in a line of 45 bytes, with the rest fitting,
    // ends in "(from character 31 of 45)".
    if (from == 0 && end == line.size()) return "\"" + shown + "\"";
    std::string out = (from > 0 ? "...\"" : "\"") + shown + (end < line.size() ? "\"... (" : "\" (");
    if (from == 0) return out + grouped(line.size()) + " characters)";
    return out + "from character " + grouped(from + 1) + " of " + grouped(line.size()) + ")";
}

namespace {

// A word of a line and the blanks before it, as offsets into the line.
struct Word {
    std::size_t gap;
    std::size_t begin;
    std::size_t end;
};

// The words of `line` from `from` on: runs of bytes up to a blank outside
// double quotes.
std::vector<Word> wordsOf(std::string_view line, std::size_t from) {
    std::vector<Word> words;
    std::size_t p = from;
    while (p < line.size()) {
        const std::size_t gap = p;
        while (p < line.size() && line[p] == ' ') ++p;
        const std::size_t begin = p;
        bool inQuotes = false;
        for (; p < line.size() && (inQuotes || line[p] != ' '); ++p) {
            // Inside quotes a backslash takes the next byte with it, so an escaped quote does not
            // end the quoted part and blanks after it still belong to the word.
            if (line[p] == '\\' && inQuotes && p + 1 < line.size()) {
                ++p;
            } else if (line[p] == '"') {
                inQuotes = !inQuotes;
            }
        }
        // Blanks at the end of the line form no word, so they are dropped when a line is broken.
        // Each stored word has at least one byte, which breakRank relies on when it reads the last
        // one.
        if (p > begin) words.push_back({gap, begin, p});
    }
    return words;
}

// How good a place the blank after `word` is for a break: after a ';' best,
// then after a ',' or a ':', then any other.
int breakRank(std::string_view line, const Word& word) {
    switch (line[word.end - 1]) {
        case ';': return 2;
        case ',':
        case ':': return 1;
        default: return 0;
    }
}

// One line, without its newline, broken to fit `width`: as many words on
// each line as fit, less those after the best place to break in its second
// half.
void appendFitted(std::string& out, std::string_view line, std::size_t width) {
    if (line.size() <= width) {
        out += line;
        return;
    }
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    // Continuation lines are indented two blanks deeper than the line they continue.
    const std::string continuation(indent + 2, ' ');
    const std::vector<Word> words = wordsOf(line, indent);
    out += line.substr(0, indent);
    std::size_t lead = indent;  // of the line being filled
    for (std::size_t first = 0; first < words.size();) {
        // Words [first, fit) fit on this line.
        std::size_t fit = first + 1;
        // The first word is taken whatever its length, so each round moves forward; a single word
        // longer than `width` overflows its line instead of being split.
        std::size_t length = lead + words[first].end - words[first].begin;
        while (fit < words.size() && length + words[fit].end - words[fit].gap <= width) {
            length += words[fit].end - words[fit].gap;
            ++fit;
        }
        std::size_t end = fit;
        // A better break is looked for only when words are left over; if the rest fits, it all
        // goes on this line.
        if (fit < words.size()) {
            int best = 0;
            std::size_t at = lead;
            // Stops short of the last word that fits, since breaking after that one is already the
            // default.
            for (std::size_t k = first; k + 1 < fit; ++k) {
                at += words[k].end - (k == first ? words[k].begin : words[k].gap);
                const int rank = breakRank(line, words[k]);
                // On equal rank the later break wins, which fills the line more. For "aaaa bbbbb;
                // cccc dddd eeee" at width 20, three words fit (16 bytes), but the ';' ends at 11,
                // past the half at 10, so the first line is "aaaa bbbbb;".
                if (rank >= best && rank > 0 && at >= width / 2) {
                    best = rank;
                    end = k + 1;
                }
            }
        }
        // Copied from the line in one piece, so the blanks between words are kept, and only those
        // at the break are lost.
        out += line.substr(words[first].begin, words[end - 1].end - words[first].begin);
        if (end < words.size()) {
            out += '\n';
            out += continuation;
        }
        lead = continuation.size();
        first = end;
    }
}

}  // namespace

std::string fitLines(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        appendFitted(out, text.substr(start, end - start), width);
        // A last line without a newline gets none here either, so the text's ending is preserved.
        if (newline == std::string_view::npos) break;
        out += '\n';
        start = newline + 1;
    }
    return out;
}

namespace {

// The lines of a text without their newlines; whether the last one had one.
struct Lines {
    // These are views into the text given to split, which must outlive them.
    std::vector<std::string_view> lines;
    bool finalNewline = true;
};

// A newline ends a line rather than starting another: "a\n" is one line, and an empty text has
// none, with `finalNewline` left true.
Lines split(std::string_view text) {
    Lines l;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            l.lines.push_back(text.substr(start));
            l.finalNewline = false;
            break;
        }
        l.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return l;
}

// Where two long lines that differ are shown from: a little before their
// first difference when that lies past what fits of them from the start.
std::size_t windowStart(std::string_view e, std::string_view a) {
    const std::size_t n = e.size() < a.size() ? e.size() : a.size();
    std::size_t d = 0;
    while (d < n && e[d] == a[d]) ++d;
    constexpr std::size_t kContext = 20;  // bytes shown on either side of it
    // The start is also kept when the first difference and the context after it fall within the
    // limit, as the cut from the beginning then reaches them.
    if ((e.size() <= kShownLineBytes && a.size() <= kShownLineBytes) || d + kContext <= kShownLineBytes) return 0;
    return d - kContext;
}

std::string lineCount(std::size_t n) { return counted(static_cast<int64_t>(n), "line", "lines"); }

}  // namespace

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string showLines(std::string_view text, std::size_t maxLines, const std::string& indent, bool markNoFinalNewline) {
    const Lines l = split(text);
    std::string out;
    for (std::size_t i = 0; i < l.lines.size() && i < maxLines; ++i) {
        const bool last = i + 1 == l.lines.size();
        out += indent + quotedCut(l.lines[i]) +
               (last && !l.finalNewline && markNoFinalNewline ? "  (no newline at the end)" : "") + "\n";
    }
    if (l.lines.size() > maxLines) out += indent + "... " + lineCount(l.lines.size() - maxLines) + " more\n";
    return out;
}

// Measures each differing line in its escaped form, the extra 2 being the quotes that quotedCut
// leaves out of its own count. One line that is too long is enough for false, however few lines
// differ.
bool showsInFull(std::string_view expected, std::string_view actual, std::size_t maxLines) {
    const Lines e = split(expected);
    const Lines a = split(actual);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < e.lines.size() || i < a.lines.size(); ++i) {
        const bool inE = i < e.lines.size();
        const bool inA = i < a.lines.size();
        if (inE && inA && e.lines[i] == a.lines[i]) continue;
        // Each side's line shows where there is one, and the whole of a text
        // when the other is empty.
        if ((inE && quoted(e.lines[i]).size() > kShownLineBytes + 2) ||
            (inA && quoted(a.lines[i]).size() > kShownLineBytes + 2)) {
            return false;
        }
        ++differing;
    }
    return differing <= maxLines;
}

std::string showDifference(std::string_view expected, std::string_view actual, std::size_t maxLines,
                           const std::string& indent) {
    if (expected == actual) return "";
    // The texts differ here, so at most one is empty; the other is then listed alone instead of
    // being paired with "no line" throughout.
    if (expected.empty()) {
        return indent + "expected nothing, got " + lineCount(split(actual).lines.size()) + ":\n" +
               showLines(actual, maxLines, indent + "  ");
    }
    if (actual.empty()) {
        return indent + "expected " + lineCount(split(expected).lines.size()) + ", got nothing:\n" +
               showLines(expected, maxLines, indent + "  ");
    }
    const Lines e = split(expected);
    const Lines a = split(actual);
    std::string out;
    if (e.lines.size() != a.lines.size()) {
        out += indent + "expected " + lineCount(e.lines.size()) + ", got " + lineCount(a.lines.size()) + "\n";
    }
    std::size_t shown = 0;
    std::size_t differing = 0;
    const std::size_t n = e.lines.size() > a.lines.size() ? e.lines.size() : a.lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool inE = i < e.lines.size();
        const bool inA = i < a.lines.size();
        const bool eEnds = inE && i + 1 == e.lines.size() && !e.finalNewline;
        const bool aEnds = inA && i + 1 == a.lines.size() && !a.finalNewline;
        if (inE && inA && e.lines[i] == a.lines[i] && eEnds == aEnds) continue;
        ++differing;
        // Counting goes on after `maxLines` pairs are shown, so that the closing line can say how
        // many more differ.
        if (shown >= maxLines) continue;
        ++shown;
        const std::string number = "line " + std::to_string(i + 1) + ": ";
        const std::string pad(number.size(), ' ');
        // Both lines are cut from the same place, so their first difference appears at the same
        // point in each.
        const std::size_t from = inE && inA ? windowStart(e.lines[i], a.lines[i]) : 0;
        out += indent + number + "expected " +
               (inE ? quotedCut(e.lines[i], from) + (eEnds ? "  (no newline at the end)" : "") : "no line") + "\n";
        // The five blanks make "got" end under "expected", so that the two quoted lines start in
        // the same column.
        out += indent + pad + "     got " +
               (inA ? quotedCut(a.lines[i], from) + (aEnds ? "  (no newline at the end)" : "") : "no line") + "\n";
    }
    if (differing > shown) out += indent + "... and " + lineCount(differing - shown) + " more that differ\n";
    return out;
}

}  // namespace genref::checker
