// Showing how a program's output differs from the expected one: the lines
// that differ, each in quotes with its white space made visible.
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

// A report of the differences between `expected` and `actual`, compared line
// by line, at most `maxLines` lines of it, each starting with `indent`.
// Empty when they are equal.
std::string showDifference(std::string_view expected, std::string_view actual, std::size_t maxLines,
                           const std::string& indent);

// "1 try", "3 tries": a count with the word for it.
std::string counted(int64_t n, const char* one, const char* many);

// Lines of the text in quotes, at most `maxLines` of them, each starting
// with `indent` (for showing a short input).
std::string showLines(std::string_view text, std::size_t maxLines, const std::string& indent);

}  // namespace genref::checker
