// The shrinker's one order of inputs: the shorter first, and of inputs as
// long as each other the plainer. Every step's candidate that it takes comes
// before the input it was made from, so shrinking cannot go round in circles.
#pragma once

#include <string>
#include <string_view>

namespace genref::checker {

// Whether `a` comes before `b`: shorter; or as long and with fewer bytes of
// white space other than blanks and newlines; or as many and with smaller
// digits (the digits of each, in order, compared as a string); or the same
// digits and more of its white space laid out plainly; or, all that equal,
// first byte by byte.
bool simplerThan(const std::string& a, const std::string& b);

// Whether a number's text `to` is plainer than `from`: "0", then "1", then
// the others by length. A change of a number in place must make it plainer,
// so that changes of the same size cannot go round in circles.
bool plainer(std::string_view to, std::string_view from);

}  // namespace genref::checker
