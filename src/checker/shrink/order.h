// The shrinker's one order of inputs: the shorter first, and of inputs as
// long as each other the plainer. Every step's candidate that it takes comes
// before the input it was made from, so shrinking cannot go round in circles.
#pragma once

#include <string>

namespace genref::checker {

// Whether `a` comes before `b`: shorter; or as long and with fewer bytes of
// white space other than blanks and newlines; or as many and with smaller
// digits (the digits of each, in order, compared as a string); or the same
// digits and more of its white space laid out plainly; or, all that equal,
// first byte by byte.
bool simplerThan(const std::string& a, const std::string& b);

}  // namespace genref::checker
