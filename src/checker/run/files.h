// Reading and writing a whole file, saying why not where it cannot.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace genref::checker {

// Writes the whole file; an empty string when that worked, else why not
// ("No space left on device").
std::string writeFile(const std::filesystem::path& path, std::string_view text);

// The whole file, and *ok false when it cannot be read.
std::string readFile(const std::string& path, bool* ok);

}  // namespace genref::checker
