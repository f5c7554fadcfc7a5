#include "checker/run/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include "checker/run/finding.h"
#include "checker/run/render.h"

namespace genref::checker {

namespace fs = std::filesystem;

namespace {

// The files of a save that say what the case is and what the program did
// on it; those that may differ between two saves of the same case (the
// report names the instance it came from, the case as found, the tools'
// raw reports with their process numbers) are left out.
bool identifiesTheCase(const std::string& name) {
    return name != "report.txt" && name != "original.txt" && name != "memcheck.xml" && name != "sanitizers.log";
}

// Whether the case saved in `folder` holds the same files as `files` would
// be, as far as they identify it.
bool sameCase(const SavedCase& saved, const std::string& kind, const std::string& difference,
              const std::vector<SavedFile>& files) {
    if (saved.kind != kind || saved.difference != difference) return false;
    for (const SavedFile& f : files) {
        if (!identifiesTheCase(f.name)) continue;
        if (!saved.holds(f.name)) return false;
        bool ok = false;
        const std::string before = readFile((saved.folder / f.name).string(), &ok, f.text.size() + 1);
        if (!ok || before != f.text) return false;
    }
    return true;
}

}  // namespace

std::string timeStamp() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool Store::runFolder(Saved* s) {
    if (run_.made()) return true;
    const fs::path wanted =
        !saveDir_.empty() ? fs::path(saveDir_) : root_ / (stamp_.empty() ? (stamp_ = timeStamp()) : stamp_);
    if (!run_.makeFree(wanted, &s->folderError)) {
        s->folder = wanted;
        return false;
    }
    // -d names a folder of the user's: another name is said in the report.
    if (!saveDir_.empty() && run_.path() != wanted) s->wanted = wanted;
    return true;
}

Saved Store::save(const std::string& kind, const std::vector<SavedFile>& files, const SavedCase& saved) {
    Saved s;
    if (!runFolder(&s)) return s;
    // With -k a new folder in the run's for each case; without, the run's
    // folder is the case, and a second case of the run goes to the next
    // free name beside it, not into the first.
    OwnFolder folder;
    if (perKind_ && !folder.makeFreeIn(run_, kind, &s.folderError)) {
        s.folder = run_.path() / kind;
        return s;
    }
    if (!perKind_ && runUsed_ && !folder.makeFree(run_.path(), &s.folderError)) {
        s.folder = run_.path();
        return s;
    }
    const OwnFolder& into = folder.made() ? folder : run_;
    runUsed_ = true;
    s.folder = into.path();
    // First an empty manifest, which marks the folder as a save that has
    // not finished until the whole one takes its place.
    if (std::string why = into.create(kManifestName, "", true); !why.empty()) {
        s.failed.emplace_back(kManifestName, std::move(why));
        return s;
    }
    for (const SavedFile& f : files) {
        std::string why = into.create(f.name, f.text, true, f.copyOf.empty() ? 0666 : 0777);
        if (!why.empty()) s.failed.emplace_back(f.name, std::move(why));
    }
    if (!s.failed.empty()) return s;
    // Last, once every other file is on the disk: what makes the folder a case.
    SavedCase manifest = saved;
    manifest.files.clear();
    for (const SavedFile& f : files) manifest.files.push_back(f.name);
    if (std::string why = into.replace(kManifestName, manifestText(manifest)); !why.empty()) {
        s.failed.emplace_back(kManifestName, std::move(why));
    }
    return s;
}

Saved Store::save(const Finding& finding, const Options& options) {
    std::vector<SavedFile> files = savedFiles(finding, options);
    // A build that goes away with the checker, as it is (none where it
    // cannot be read).
    for (auto f = files.begin(); f != files.end();) {
        bool ok = true;
        if (!f->copyOf.empty()) f->text = readFile(f->copyOf, &ok);
        f = ok ? f + 1 : files.erase(f);
    }
    SavedCase saved;
    saved.kind = *finding.found.probe.name == '\0' ? "plain" : finding.found.probe.name;
    saved.difference = finding.found.kind;
    saved.program = finding.command;
    if (!options.source.empty()) {
        // The C source, not its build in a temporary folder.
        std::replace(saved.program.begin(), saved.program.end(), options.program[0], options.source);
        if (!options.sanitizerBuild.empty()) {
            std::replace(saved.program.begin(), saved.program.end(), options.sanitizerBuild, options.source);
        }
    }
    const std::string& from = finding.found.savedCase;
    if (!from.empty() && saveDir_.empty()) {
        const std::optional<SavedCase> before = readSavedCase(from);
        if (before && sameCase(*before, saved.kind, saved.difference, files)) {
            Saved s;
            s.folder = from;
            s.already = true;
            return s;
        }
    }
    return save(finding.found.folder, files, saved);
}

// Wide enough for the highest number, and at least 4: 12000 instances give width 5 and names from
// 00001.
Export::Export(std::string dir, uint64_t instances)
    : dir_(std::move(dir)), width_(std::max<std::size_t>(4, std::to_string(instances).size())) {}

bool Export::prepare(std::string* error) {
    std::string why;
    bool taken = false;
    if (!folder_.make(dir_, &why, &taken)) {
        struct stat info {};
        if (!taken) {
            *error = "-x: " + why;
            return false;
        }
        if (::lstat(dir_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            *error = "-x " + dir_ + ": not a folder" +
                     (S_ISLNK(info.st_mode) ? " but a symbolic link; give a new or empty folder" : "");
            return false;
        }
        if (!folder_.takeEmpty(dir_, &why)) {
            *error = "-x " + dir_ + ": the folder is not empty; give a new or empty one";
            return false;
        }
    }
    // The claim: whoever makes index.tsv first exports here, and no other.
    if (const std::string claim = folder_.create("index.tsv", ""); !claim.empty()) {
        *error = claim == errorText(EEXIST) ? "-x " + dir_ + ": the folder is not empty; give a new or empty one"
                                            : "cannot write in " + dir_ + ": " + claim;
        return false;
    }
    return true;
}

// k counts from 0 and names from 1, so k = 0 gives 0001 at width 4. The min keeps the unsigned
// subtraction from wrapping when the number is longer than width_.
std::string Export::name(uint64_t k) const {
    std::string n = std::to_string(k + 1);
    return std::string(width_ - std::min(width_, n.size()), '0') + n;
}

std::string Export::write(uint64_t k, std::string_view text, const Expected& e, const std::string& source,
                          const std::string& label) {
    const std::string base = name(k);
    const std::string status = std::to_string(e.status) + "\n";
    const std::pair<const char*, std::string_view> files[] = {
        {".in", text}, {".out", e.out}, {".err", e.err}, {".status", status}};
    for (const auto& [extension, content] : files) {
        const std::string file = base + extension;
        const std::string why = folder_.create(file, content);
        if (!why.empty()) return "could not write " + (fs::path(dir_) / file).string() + ": " + why;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    bytes_ += text.size() + e.out.size() + e.err.size() + status.size();
    rows_[k] = base + "\t" + source + "\t" + std::to_string(e.status) + "\t" + tsvField(label) + "\n";
    return "";
}

std::string Export::finish() {
    std::string index = "instance\tfamily\tstatus\tlabel\n";
    for (const auto& row : rows_) index += row.second;
    const std::string why = folder_.replace("index.tsv", index);
    bytes_ += index.size();
    return why.empty() ? "" : "could not write " + (fs::path(dir_) / "index.tsv").string() + ": " + why;
}

}  // namespace genref::checker
