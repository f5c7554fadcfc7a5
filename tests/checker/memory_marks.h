// Where the memory faults of the fixtures happen: the line of solution.c
// that each fault's comment marks.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "memory_fixtures.h"

// The line marked "/* memcheck: FAULT */", or 0.
inline uint64_t markedLine(const std::string& fault) {
    std::ifstream source(kMemoryFixtureSource);
    std::string text;
    for (uint64_t line = 1; std::getline(source, text); ++line) {
        if (text.find("/* memcheck: " + fault + " */") != std::string::npos) return line;
    }
    return 0;
}
