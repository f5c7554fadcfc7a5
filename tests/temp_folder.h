// A fresh folder under the system's temporary folder for a test's files,
// removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testutil {

// Owns the folder from constructor to destructor. Copying is deleted because two owners would both
// remove it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "genref-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_
        // is set only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // With an error_code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path file(const std::string& name, const std::string& content, std::filesystem::perms mode) const {
        const std::filesystem::path where = path_ / name;
        std::filesystem::create_directories(where.parent_path());
        // The temporary stream is closed at the end of this statement. Permissions come after it,
        // since a mode without write access could stop the file from being opened.
        std::ofstream(where, std::ios::binary) << content;
        std::filesystem::permissions(where, mode);
        return where;
    }
    std::filesystem::path folder(const std::string& name) const {
        std::filesystem::create_directories(path_ / name);
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testutil
