/*
 * Keeps the grades of a batch in a text record in the save folder, so that a later run with the
 * same settings can take over those of unchanged submissions. The constructor reads the record
 * into memory and reusable() answers from there. begin() keeps the record when key and seed match
 * and otherwise starts a new one, after which record() appends one line per grade. gradingKey()
 * condenses what a grade depends on, apart from the seed and the submission itself, into the key
 * compared.
 */
#include "checker/batch/state.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "checker/run/files.h"
#include "checker/shrink/tried.h"

namespace genref::checker::batch {

namespace fs = std::filesystem;

namespace {

constexpr char kHead[] = "qelmora5-hw05-check batch record 1";
// Name, digest, verdict, compiled, warnings, the first difference and the JSON make 7; with 5
// tiers a line has 12 fields. lineOf() and gradeOf() must keep the same order.
constexpr std::size_t kFields = 7 + kTiers;

// Empty fields are kept, so "a\t\tb" gives three and an empty line gives one; the field count can
// therefore be checked exactly.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(fromTsvField(
            std::string_view(line).substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

std::string lineOf(const Grade& g) {
    std::vector<std::string> fields = {g.name, g.digest, g.verdict, g.compiled, g.warnings};
    fields.insert(fields.end(), g.tiers.begin(), g.tiers.end());
    fields.push_back(g.firstDifference);
    fields.push_back(g.json);
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        line += tsvField(fields[i]);
    }
    line += '\n';
    return line;
}

Grade gradeOf(const std::vector<std::string>& f) {
    Grade g;
    g.name = f[0];
    g.digest = f[1];
    g.verdict = f[2];
    g.compiled = f[3];
    g.warnings = f[4];
    // With 5 tiers these are fields 5 to 9, which puts the first difference at 10 and the JSON at
    // 11.
    for (std::size_t t = 0; t < kTiers; ++t) g.tiers[t] = f[5 + t];
    g.firstDifference = f[5 + kTiers];
    g.json = f[6 + kTiers];
    g.reused = true;
    return g;
}

std::string headLine(const std::string& key, uint64_t seed) {
    return std::string(kHead) + "\t" + std::to_string(seed) + "\t" + key + "\n";
}

// Appends the text to the file in one write, so that a record is whole or
// not there, whatever stops the checker; never through a link put in its
// place (by a submission run without a sandbox, say).
std::string append(const fs::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errorText(errno);
    ssize_t n = 0;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    // errno is read before close(), which could overwrite it.
    std::string why = n < 0 ? errorText(errno) : static_cast<std::size_t>(n) < text.size() ? "only a part written" : "";
    if (::close(fd) != 0 && why.empty()) why = errorText(errno);
    return why;
}

std::string hex(const shrinking::Digest& d) {
    // Two numbers of 16 hex digits and the final zero take 33 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(d.high),
                  static_cast<unsigned long long>(d.low));
    return text;
}

}  // namespace

fs::path BatchState::fileIn(const fs::path& saveDir) { return saveDir / ".batch-record"; }

BatchState::BatchState(const fs::path& saveDir) : file_(fileIn(saveDir)) {
    bool ok = false;
    const std::string text = readFile(file_.string(), &ok);
    if (!ok) return;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return;
    const std::vector<std::string> head = fieldsOf(line);
    // strtoull would also accept a sign or leading spaces, so only digits pass. On a bad head
    // seed_ stays unset and nothing is reusable.
    if (head.size() != 3 || head[0] != kHead || head[1].empty() ||
        head[1].find_first_not_of("0123456789") != std::string::npos) {
        return;
    }
    seed_ = std::strtoull(head[1].c_str(), nullptr, 10);
    key_ = head[2];
    // A line cut short (the checker ended while it wrote) has no line break
    // and is left out.
    while (std::getline(in, line)) {
        if (in.eof()) break;
        const std::vector<std::string> f = fieldsOf(line);
        if (f.size() != kFields) continue;
        // Of several lines for one name the last wins, which is the newest, as lines are appended.
        grades_[f[0]] = gradeOf(f);
    }
}

// The pointer leads into grades_, so it is valid only until begin() clears them for another key or
// seed. An empty digest never matches.
const Grade* BatchState::reusable(const std::string& key, uint64_t seed, const std::string& name,
                                  const std::string& digest) const {
    if (!seed_ || *seed_ != seed || key_ != key || digest.empty()) return nullptr;
    const auto it = grades_.find(name);
    return it != grades_.end() && it->second.digest == digest ? &it->second : nullptr;
}

std::string BatchState::begin(const std::string& key, uint64_t seed) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (seed_ && *seed_ == seed && key_ == key) return "";
    seed_ = seed;
    key_ = key;
    grades_.clear();
    return replaceFile(file_, headLine(key, seed));
}

// The grade goes to the file only, not into grades_; its keep flag is neither looked at nor
// written here.
std::string BatchState::record(const Grade& grade) {
    const std::lock_guard<std::mutex> guard(lock_);
    return append(file_, lineOf(grade));
}

std::string gradingKey(const Options& o, bool sandboxed) {
    bool ok = false;
    const std::string self = readFile("/proc/self/exe", &ok);
    // The checker's own program file; where it cannot be read (no /proc),
    // the options alone.
    std::string text = "checker " + (ok ? hex(shrinking::digestOf(self)) : std::string("unknown")) + "\n";
    text += "n " + std::to_string(o.randomCount) + "\no " + std::to_string(o.optionalOnly ? 1 : 0) + "\nf";
    for (const std::string& f : o.families) text += " " + f;
    char figures[96];
    // 17 significant digits tell any two different doubles apart, so a slightly changed limit
    // changes the key.
    std::snprintf(figures, sizeof figures, "\nt %.17g\nm %llu\nT %.17g\nM %d\n", o.seconds,
                  static_cast<unsigned long long>(o.memoryMiB), o.shrinkSeconds, o.memcheck ? 1 : 0);
    text += figures;
    if (!o.reference.empty()) {
        // The content counts as well as the path, so a reference rebuilt in place gives another
        // key.
        const std::string reference = readFile(o.reference, &ok);
        text += "r " + o.reference + " " + (ok ? hex(shrinking::digestOf(reference)) : "unreadable") + "\n";
    }
    for (const char* name : {"CC", "CFLAGS"}) {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before the workers start
        text += std::string(name) + (value != nullptr ? std::string(" ") + value : std::string(" (unset)")) + "\n";
    }
    text += sandboxed ? "sandbox\n" : "no sandbox\n";
    return hex(shrinking::digestOf(text));
}

}  // namespace genref::checker::batch
