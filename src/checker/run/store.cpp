#include "checker/run/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "checker/run/files.h"
#include "checker/run/finding.h"
#include "checker/run/render.h"

namespace genref::checker {

namespace fs = std::filesystem;

std::string timeStamp() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

fs::path Store::runFolder(std::string* error) {
    if (!saveDir_.empty()) return saveDir_;
    if (!made_.empty()) return made_;
    if (stamp_.empty()) stamp_ = timeStamp();
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) {
        *error = "could not make " + root_.string() + ": " + ec.message();
        return root_;
    }
    // mkdir fails where the folder is there already, made by another run
    // in the same second: then the next name.
    for (int n = 1;; ++n) {
        fs::path candidate = root_ / (n == 1 ? stamp_ : stamp_ + "-" + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            made_ = candidate;
            return made_;
        }
        if (errno != EEXIST || n == 100000) {
            *error = "could not make " + candidate.string() + ": " + std::strerror(errno);
            return candidate;
        }
    }
}

Saved Store::save(const std::string& kind, const std::vector<SavedFile>& files) {
    Saved s;
    s.folder = runFolder(&s.folderError);
    if (!s.folderError.empty()) return s;
    if (perKind_) s.folder /= kind;
    std::error_code ec;
    fs::create_directories(s.folder, ec);
    if (ec) {
        s.folderError = "could not make " + s.folder.string() + ": " + ec.message();
        return s;
    }
    for (const SavedFile& f : files) {
        std::string why = writeFile(s.folder / f.name, f.text);
        if (!why.empty()) s.failed.emplace_back(f.name, std::move(why));
    }
    return s;
}

Saved Store::save(const Finding& finding, const Options& options) {
    const std::string& from = finding.found.savedCase;
    if (!from.empty()) {
        bool ok = false;
        const std::string before = readFile((fs::path(from) / "instance.txt").string(), &ok);
        if (ok && before == finding.text) {
            Saved s;
            s.folder = from;
            s.already = true;
            return s;
        }
    }
    return save(finding.found.folder, savedFiles(finding, options));
}

Export::Export(std::string dir, uint64_t instances)
    : dir_(std::move(dir)), width_(std::max<std::size_t>(4, std::to_string(instances).size())) {}

bool Export::prepare(std::string* error) const {
    std::error_code ec;
    if (fs::exists(dir_, ec) && !(fs::is_directory(dir_, ec) && fs::is_empty(dir_, ec))) {
        *error = "-x " + dir_ + ": " +
                 (fs::is_directory(dir_, ec) ? "the folder is not empty; give a new or empty one" : "not a folder");
        return false;
    }
    fs::create_directories(dir_, ec);
    if (ec) *error = "cannot make " + dir_ + ": " + ec.message();
    return !ec;
}

std::string Export::name(uint64_t k) const {
    std::string n = std::to_string(k + 1);
    return std::string(width_ - std::min(width_, n.size()), '0') + n;
}

std::string Export::write(uint64_t k, std::string_view text, const Expected& e, const std::string& source,
                          const std::string& label) {
    const std::string base = (fs::path(dir_) / name(k)).string();
    const std::string status = std::to_string(e.status) + "\n";
    const std::pair<const char*, std::string_view> files[] = {
        {".in", text}, {".out", e.out}, {".err", e.err}, {".status", status}};
    for (const auto& [extension, content] : files) {
        const std::string path = base + extension;
        const std::string why = writeFile(path, content);
        if (!why.empty()) return std::string("could not write ").append(path).append(": ").append(why);
    }
    const std::lock_guard<std::mutex> guard(lock_);
    bytes_ += text.size() + e.out.size() + e.err.size() + status.size();
    rows_[k] = name(k) + "\t" + source + "\t" + std::to_string(e.status) + "\t" + label + "\n";
    return "";
}

std::string Export::finish() {
    std::string index = "instance\tfamily\tstatus\tlabel\n";
    for (const auto& row : rows_) index += row.second;
    const fs::path path = fs::path(dir_) / "index.tsv";
    const std::string why = writeFile(path, index);
    bytes_ += index.size();
    return why.empty() ? "" : "could not write " + path.string() + ": " + why;
}

}  // namespace genref::checker
