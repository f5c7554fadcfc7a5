/*
 * Reads inputs whole under a byte limit and writes files so that a failure comes back as words,
 * not as an exception or a bare errno. Reading goes from readInput, which checks what the opened
 * descriptor is, to readAll, which collects the bytes. Writing works relative to a folder's
 * descriptor: OwnFolder holds one open for as long as it lives, while replaceFile and
 * checkWritable open one for a single call. Both replacing paths meet in writeAndRename, which
 * fills a temporary file before it takes the final name. A string result is empty on success and
 * holds the reason otherwise.
 */
#include "checker/run/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "checker/judge/units.h"

namespace genref::checker {

namespace fs = std::filesystem;

namespace {

// A limit in words: "1 GiB", "64 MiB", "100 bytes".
std::string limitWords(uint64_t limit) {
    // The largest unit that divides the limit exactly is used, so nothing is rounded: 1 << 30
    // gives "1 GiB", while one and a half times that gives "1536 MiB".
    if (limit >= (uint64_t{1} << 30) && limit % (uint64_t{1} << 30) == 0) return std::to_string(limit >> 30) + " GiB";
    if (limit >= (uint64_t{1} << 20) && limit % (uint64_t{1} << 20) == 0) return std::to_string(limit >> 20) + " MiB";
    return exactBytes(limit);
}

// Writes the whole text to fd; "" or why not.
std::string writeAll(int fd, std::string_view text) {
    std::size_t written = 0;
    // One write may take only part of the text, so each turn goes on from what is already written.
    // An empty text makes no call at all.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, since trying again could loop for ever.
        if (n <= 0) return n < 0 ? errorText(errno) : "nothing written";
        written += static_cast<std::size_t>(n);
    }
    return "";
}

// Reads fd to its end into *text, at most `limit` bytes; "" or why not. The
// text grows by doubling, but never past the limit and a byte, so that an
// input of nearly the limit takes about one and a half times it at most.
std::string readAll(int fd, std::string* text, uint64_t limit, uint64_t expected) {
    try {
        text->clear();
        // `expected` is only a hint for the first allocation (0 when the size is unknown); the
        // loop still reads until the end of the file.
        text->reserve(static_cast<std::size_t>(std::min<uint64_t>(expected, limit) + 1));
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errorText(errno);
            if (n == 0) return "";
            const auto got = static_cast<std::size_t>(n);
            // Tested before the append, so the text never holds more than the limit. With a limit
            // of 100 and 60 bytes held, 40 more are taken and 41 are refused.
            if (text->size() + got > limit) {
                text->clear();
                text->shrink_to_fit();
                return "it is larger than " + limitWords(limit) + ", more than the checker reads of an input";
            }
            if (text->size() + got > text->capacity()) {
                // Doubling alone may not make room for this chunk when the capacity is still
                // small, hence the larger of the two. The cap at limit + 1 cannot cut below what
                // is needed, because size + got was just found to be within the limit.
                const uint64_t wanted = std::max<uint64_t>(2 * uint64_t{text->capacity()}, text->size() + got);
                text->reserve(static_cast<std::size_t>(std::min<uint64_t>(wanted, limit + 1)));
            }
            text->append(buffer, got);
        }
    } catch (const std::bad_alloc&) {
        // The count is taken before the text is cleared, and the memory is given up first because
        // building the message needs some too.
        const std::size_t had = text->size();
        text->clear();
        text->shrink_to_fit();
        return "the checker ran out of memory reading it (" + exactBytes(had) + " read)";
    }
}

// A fresh name in `folder` for a file written and then renamed.
std::string temporaryName(const std::string& name) {
    // The process id keeps two running checkers apart and the atomic counter keeps calls within
    // one apart. With 32-bit numbers the suffix takes at most 27 bytes, its end included.
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%u.%u.tmp", static_cast<unsigned>(getpid()), ++counter);
    return "." + name + suffix;
}

// Writes `text` to a new file `temporary` in the folder `dir` (a descriptor),
// syncs it and renames it to `name`; "" or why not.
std::string writeAndRename(int dir, const std::string& name, std::string_view text) {
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name that exists, such as one left by an earlier process with the same id;
    // only then is another name tried.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errorText(errno);
    }
    if (fd < 0) return errorText(EEXIST);
    // The order matters: the data is synced and the file closed before the rename, so the final
    // name is not given to a half-written file. The first error is the one kept, and the
    // descriptor is closed either way.
    std::string why = writeAll(fd, text);
    if (why.empty() && ::fsync(fd) != 0) why = errorText(errno);
    if (::close(fd) != 0 && why.empty()) why = errorText(errno);
    if (why.empty() && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) why = errorText(errno);
    // The temporary file is removed, and whatever stood at `name` before is left as it was.
    if (!why.empty()) {
        ::unlinkat(dir, temporary.c_str(), 0);
        return why;
    }
    ::fsync(dir);
    return "";
}

}  // namespace

// The link case can only come from a mode read with lstat; readInput uses fstat on an open
// descriptor, where links are already followed.
std::string kindOfFile(unsigned mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

std::string errorText(int error) {
    std::string words = std::generic_category().message(error);
    if (!words.empty() && words.front() >= 'A' && words.front() <= 'Z') words.front() += 'a' - 'A';
    return words;
}

// The checks are made on the open descriptor, not on the path, so what is checked is what is read.
// Every branch sets *why, and it is empty only on success; *text is to be used only when the
// result is true.
bool readInput(const std::string& path, std::string* text, std::string* why, uint64_t limit) {
    const bool standardInput = path == "-";
    // Not blocking: a FIFO with no writer would keep open() waiting.
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = errorText(errno);
        return false;
    }
    struct stat info {};
    uint64_t expected = 0;
    if (::fstat(fd, &info) != 0) {
        *why = errorText(errno);
    } else if (!standardInput && !S_ISREG(info.st_mode)) {
        *why = "it is " + kindOfFile(info.st_mode) + ", not a file";
    } else if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) {
        *why = "it is larger than " + limitWords(limit) + " (" + humanBytes(static_cast<uint64_t>(info.st_size)) +
               "), more than the checker reads of an input";
    } else {
        // A pipe on standard input has no size to go by, so `expected` stays 0 and the text grows
        // as it is read.
        if (S_ISREG(info.st_mode)) expected = static_cast<uint64_t>(info.st_size);
        // The flag was wanted for open() alone. Standard input's flags are left alone, since other
        // processes may share them.
        if (!standardInput) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        *why = readAll(fd, text, limit, expected);
    }
    if (!standardInput) ::close(fd);
    return why->empty();
}

std::string readFile(const std::string& path, bool* ok, uint64_t limit) {
    std::string text;
    std::string why;
    *ok = readInput(path, &text, &why, limit);
    return text;
}

// The source gives up its descriptor, or both destructors would close the same one.
OwnFolder::OwnFolder(OwnFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
    // Without this test, assigning a folder to itself would close the descriptor it goes on using.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

// Only the descriptor is released; the folder and its files stay on the disk.
OwnFolder::~OwnFolder() {
    if (fd_ >= 0) ::close(fd_);
}

bool OwnFolder::open(const fs::path& path, std::string* why) {
    // The folder just made, and not a link that took its place since.
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        *why = "could not open " + path.string() + ": " + errorText(errno);
        return false;
    }
    path_ = path;
    return true;
}

bool OwnFolder::make(const fs::path& path, std::string* why, bool* taken) {
    if (taken != nullptr) *taken = false;
    if (path.has_parent_path()) {
        std::error_code ec;
        // Parents that exist are no error here, but the last folder is made by mkdir below, which
        // fails on anything already there. That is how the caller knows the folder is its own.
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            *why = "could not make " + path.parent_path().string() + ": " + errorText(ec.value());
            return false;
        }
    }
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST && taken != nullptr) *taken = true;
        *why = errno == EEXIST ? path.string() + " is there already"
                               : "could not make " + path.string() + ": " + errorText(errno);
        return false;
    }
    return open(path, why);
}

bool OwnFolder::makeFree(const fs::path& path, std::string* why) {
    // mkdir fails where anything is there already, another run's folder
    // made a moment ago included: then the next name.
    fs::path plain = path;
    while (plain.has_parent_path() && plain.filename().empty()) plain = plain.parent_path();  // "dir/"
    // With the final slash gone, "out/" leads to "out", "out-2", "out-3" side by side, and not to
    // "out/-2" inside the taken folder.
    for (int n = 1; n <= 100000; ++n) {
        const fs::path candidate = n == 1 ? plain : fs::path(plain.string() + "-" + std::to_string(n));
        bool taken = false;
        std::string failed;
        if (make(candidate, &failed, &taken)) return true;
        // Only a taken name is worth another number; a missing permission, say, would fail for
        // each of them.
        if (!taken) {
            *why = failed;
            return false;
        }
    }
    *why = "could not make " + plain.string() + ": every name up to -100000 is taken";
    return false;
}

// Goes through the parent's descriptor, so the parent must be open; its path serves only for
// messages and for path_. The descriptor held before is closed only once the new folder is open,
// so a failure leaves this object unchanged.
bool OwnFolder::makeFreeIn(const OwnFolder& parent, const std::string& name, std::string* why) {
    for (int n = 1; n <= 100000; ++n) {
        const std::string candidate = n == 1 ? name : name + "-" + std::to_string(n);
        if (::mkdirat(parent.fd_, candidate.c_str(), 0777) == 0) {
            const int fd = ::openat(parent.fd_, candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                *why = "could not open " + (parent.path_ / candidate).string() + ": " + errorText(errno);
                return false;
            }
            if (fd_ >= 0) ::close(fd_);
            fd_ = fd;
            path_ = parent.path_ / candidate;
            return true;
        }
        if (errno != EEXIST) {
            *why = "could not make " + (parent.path_ / candidate).string() + ": " + errorText(errno);
            return false;
        }
    }
    *why = "could not make " + (parent.path_ / name).string() + ": every name up to -100000 is taken";
    return false;
}

bool OwnFolder::takeEmpty(const fs::path& path, std::string* why) {
    if (!open(path, why)) return false;
    // closedir also closes the descriptor it reads from, so the listing works on a copy and fd_
    // stays open for the files to come.
    const int copy = ::dup(fd_);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) {
        if (copy >= 0) ::close(copy);
        *why = "could not read " + path.string() + ": " + errorText(errno);
    } else {
        bool empty = true;
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") empty = false;
        }
        ::closedir(dir);
        if (empty) return true;
        *why = "the folder is not empty";
    }
    ::close(fd_);
    // Back to -1, so that made() is false and the destructor does not close it again.
    fd_ = -1;
    return false;
}

// Unlike replace, this writes straight under the final name, so a file that is there already makes
// it fail.
std::string OwnFolder::create(const std::string& name, std::string_view text, bool sync, unsigned mode) const {
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errorText(errno);
    std::string why = writeAll(fd, text);
    if (why.empty() && sync && ::fsync(fd) != 0) why = errorText(errno);
    if (::close(fd) != 0 && why.empty()) why = errorText(errno);
    return why;
}

std::string OwnFolder::replace(const std::string& name, std::string_view text) const {
    return writeAndRename(fd_, name, text);
}

std::string replaceFile(const fs::path& path, std::string_view text) {
    // A bare name such as "result.json" has no parent path and goes into the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errorText(errno);
    std::string why = writeAndRename(dir, path.filename().string(), text);
    ::close(dir);
    return why;
}

std::string checkWritable(const fs::path& path) {
    struct stat info {};
    // lstat does not follow a link, so a link to a folder passes: the rename would replace the
    // link itself.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "it is a folder";
    if (path.filename().empty()) return "it names a folder";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return "its folder " + folder.string() + ": " + errorText(errno);
    // The trial file gets a temporary name, so a file already at `path` is not touched.
    const std::string name = temporaryName(path.filename().string());
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    std::string why;
    if (fd < 0) {
        why = "cannot make a file in " + folder.string() + ": " + errorText(errno);
    } else {
        ::close(fd);
        ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(dir);
    return why;
}

std::string tsvField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string fromTsvField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has nothing to escape and is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        // Pairs are read from left to right, so an escaped backslash followed by t gives a
        // backslash and a t, not a tab. Any other escaped character stands for itself, which
        // covers the backslash too.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

}  // namespace genref::checker
