// Showing how a program's output differs from the expected one: the lines
// that differ, each in quotes with its white space made visible, a long one
// cut to a part that fits a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace genref::checker {

// The text in double quotes, escaped so that nothing is invisible: \t, \r,
// \v, \f, \0, other control bytes as \xHH, a backslash or quote with a
// backslash before it. Blanks stay blanks: the quotes show where they end.
std::string quoted(std::string_view text);

// The most of a line shown in quotes, escapes counted.
inline constexpr std::size_t kShownLineBytes = 80;

// A line in quotes as `quoted` writes it when it fits kShownLineBytes;
// a longer one shown from byte `from` on as far as it fits, with marks
// where it is cut: ..."-22 -50 -64"... (from character 1201 of 3300). The
// text in quotes is always the line's own, byte for byte.
std::string quotedCut(std::string_view line, std::size_t from = 0);

// The digits of n in groups of three from the right when it has five or
// more: "3300", "65 850", "3 276 800".
std::string grouped(uint64_t n);

// A report of the differences between `expected` and `actual`, compared line
// by line, at most `maxLines` lines of it, each starting with `indent`.
// Empty when they are equal. Of two long lines that differ, the part around
// their first difference is shown.
std::string showDifference(std::string_view expected, std::string_view actual, std::size_t maxLines,
                           const std::string& indent);

// Whether showDifference with `maxLines` shows every line that differs, none
// of them cut.
bool showsInFull(std::string_view expected, std::string_view actual, std::size_t maxLines);

// The longest line of a report, in bytes.
inline constexpr std::size_t kReportWidth = 160;

// The lines of `text` as a report prints them: each longer than `width`
// broken at its blanks into lines that fit, the first as it was, the rest
// indented two more than it. Text in double quotes (input or output, cut
// already to a part that fits) is never broken, nor is a word; a line with
// nothing to break at stays as it is.
std::string fitLines(std::string_view text, std::size_t width = kReportWidth);

// "1 try", "3 tries": a count with the word for it.
std::string counted(int64_t n, const char* one, const char* many);

// Lines of the text in quotes, at most `maxLines` of them, each starting
// with `indent` and cut as quotedCut does (for showing a short input); a
// last line without a line break marked so with `markNoFinalNewline`.
std::string showLines(std::string_view text, std::size_t maxLines, const std::string& indent,
                      bool markNoFinalNewline = true);

}  // namespace genref::checker
