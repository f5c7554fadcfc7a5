// Runs a generator function with its output going to a temporary file and
// returns what it wrote.
#pragma once

#include <cstdio>
#include <string>

#include "generator/generator.h"

namespace testutil {

template <typename Body>
std::string capturedText(genref::GeneratorContext ctx, Body body) {
    std::FILE* file = std::tmpfile();
    ctx.out = file;
    body(ctx);
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

}  // namespace testutil
