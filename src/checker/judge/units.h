// How a report writes times and sizes.
#pragma once

#include <cstdint>
#include <string>

namespace genref::checker {

// "0.034 ms", "9.6 ms", "1.04 s".
std::string humanTime(double seconds);

// "12 KiB", "1.5 MiB".
std::string humanBytes(uint64_t bytes);

// "6 bytes", "1048582 bytes (1.0 MiB)".
std::string exactBytes(uint64_t bytes);

}  // namespace genref::checker
