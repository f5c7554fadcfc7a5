#include "checker/run/saved.h"

#include <iterator>

namespace genref::checker {

namespace fs = std::filesystem;

bool isSavedCase(const fs::path& folder) {
    std::error_code ec;
    return std::all_of(std::begin(kSavedCaseFiles), std::end(kSavedCaseFiles),
                       [&](const char* name) { return fs::is_regular_file(folder / name, ec); });
}

namespace {

// Whether the folder holds at least one folder and nothing else (but
// hidden files), each of them `inside`.
template <typename Inside>
bool onlyFoldersThat(const fs::path& folder, Inside inside) {
    std::error_code ec;
    std::size_t folders = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (!e.is_directory(ec) || !inside(e.path())) return false;
        ++folders;
    }
    return !ec && folders > 0;
}

// A saved difference, or a run's folder of them.
bool runOfSaves(const fs::path& folder) {
    return isSavedCase(folder) || onlyFoldersThat(folder, [](const fs::path& p) { return isSavedCase(p); });
}

}  // namespace

bool holdsOnlySaves(const fs::path& folder) { return runOfSaves(folder) || onlyFoldersThat(folder, runOfSaves); }

std::string savedCaseOf(const std::string& path) {
    const fs::path p(path);
    const std::string name = p.filename().string();
    if (name != "instance.txt" && name != "original.txt") return "";
    const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    return isSavedCase(folder) ? folder.string() : "";
}

}  // namespace genref::checker
