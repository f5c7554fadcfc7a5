#include "checker/run/explain_file.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "checker/input/expression.h"
#include "checker/judge/explain.h"
#include "checker/judge/summary.h"
#include "checker/judge/units.h"
#include "checker/reference/reference.h"
#include "checker/run/files.h"
#include "checker/run/options.h"
#include "checker/run/output.h"
#include "common/messages.h"

namespace genref::checker {

namespace {

// "one" to "ten" in words, larger counts in digits.
std::string countWords(std::size_t n, const char* one, const char* many) {
    static const char* const kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                         "six", "seven", "eight", "nine",  "ten"};
    const std::string number = n < std::size(kWords) ? kWords[n] : std::to_string(n);
    return number + " " + (n == 1 ? one : many);
}

// What an accepted input holds: "two matrices, one term: 2 x 1 * 1 x 3".
// From the outline of the input, not a parse into text: an input of a
// hundred million values takes a few bytes for each of its matrices, not
// some seventy for each value.
std::string contents(std::string_view text) {
    const ExpressionOutline o = outlineExpression(text);
    std::string shapes = describeShapes(text);
    // One matrix: its shape alone, not "a 2 x 3 matrix".
    constexpr std::string_view kA = "a ";
    constexpr std::string_view kMatrix = " matrix";
    if (o.matrices.size() == 1 && shapes.size() > kA.size() + kMatrix.size() && shapes.compare(0, kA.size(), kA) == 0 &&
        shapes.compare(shapes.size() - kMatrix.size(), kMatrix.size(), kMatrix) == 0) {
        shapes = shapes.substr(kA.size(), shapes.size() - kA.size() - kMatrix.size());
    }
    const std::size_t terms =
        termsOf(o.matrices.size(), [&](std::size_t i) { return text[o.operators[i].end - 1]; }).size();
    return countWords(o.matrices.size(), "matrix", "matrices") + ", " + countWords(terms, "term", "terms") + ": " +
           shapes;
}

// Which of the homework's rules an input breaks, when withinHomeworkRules
// says it breaks one: a row or column count below 1 (the first such
// matrix), else a number beyond the signed 32-bit range.
std::string brokenRule(std::string_view text) {
    const ExpressionOutline o = outlineExpression(text);
    const auto badCounts = [](std::size_t k, int32_t rows, int32_t cols) {
        return "matrix " + std::to_string(k + 1) + " is " + std::to_string(rows) + " x " + std::to_string(cols) +
               ", and the homework's row and column counts are 1 or more";
    };
    for (std::size_t k = 0; k < o.shapes.size(); ++k) {
        const Shape& m = o.shapes[k];
        if (m.rows < 1 || m.cols < 1) return badCounts(k, m.rows, m.cols);
    }
    // The parse stops before a matrix whose counts differ in sign (the
    // reference ends with its allocation report there): its header is the
    // start of the rest.
    const std::string_view rest = text.substr(std::min(o.rest, text.size()));
    const auto skipSpace = [&rest](std::size_t p) {
        while (p < rest.size() && isFormatSpace(rest[p])) ++p;
        return p;
    };
    int32_t rows = 0;
    int32_t cols = 0;
    std::size_t p = skipSpace(0);
    const std::size_t afterRows = readNumberAt(rest, p, &rows);
    if (afterRows != p) {
        p = skipSpace(afterRows);
        if (readNumberAt(rest, p, &cols) != p && (rows < 1 || cols < 1)) {
            return badCounts(o.shapes.size(), rows, cols);
        }
    }
    return "a number is beyond the signed 32-bit range, which the homework's numbers keep to";
}

// One input's verdict, printed; returns its exit status.
int explainText(const std::string& name, const std::string& text) {
    const Expected e = solveInProcess(text);
    int status = kCheckDiffers;
    if (e.skipped) {
        std::printf("%s: not judged: %s\n", name.c_str(), e.skipReason.c_str());
        status = kCheckUsage;
    } else if (e.status == 0) {
        std::string result = e.out.substr(0, e.out.find('\n'));
        const std::size_t blank = result.find(' ');
        if (blank != std::string::npos) result.replace(blank, 1, " x ");
        std::printf("%s: the reference accepts it: %s, result %s\n", name.c_str(), contents(text).c_str(),
                    result.c_str());
        status = kCheckAgrees;
    } else if (e.status == kStatusBadInput) {
        std::printf("%s: the reference rejects it (status 100): %s\n", name.c_str(),
                    explainRejection(text, e.diagnosis).c_str());
    } else {
        std::printf("%s: the reference ends with status %d: %s", name.c_str(), e.status, e.err.c_str());
        if (e.err.empty() || e.err.back() != '\n') std::printf("\n");
    }
    if (!e.skipped && !withinHomeworkRules(text)) {
        std::printf("%s: outside the homework's rules: %s\n", name.c_str(), brokenRule(text).c_str());
    }
    return status;
}

}  // namespace

int explainFiles(const std::vector<std::string>& paths) {
    int worst = kCheckAgrees;
    for (const std::string& path : paths) {
        const std::string name = path == "-" ? "standard input" : printable(path);
        std::string why;
        std::string text;
        int status = kCheckUsage;
        try {
            if (readInput(path, &text, &why)) status = explainText(name, text);
        } catch (const std::bad_alloc&) {
            why = "the checker ran out of memory judging it (" + exactBytes(text.size()) + ")";
        }
        if (status == kCheckUsage && !why.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "qelmora5-hw05-check: cannot read %s: %s\n", name.c_str(), why.c_str());
        }
        if (status > worst) worst = status;
    }
    return worst;
}

}  // namespace genref::checker
