// Reading and writing files, saying why not where it cannot. The checker
// reads an input only from a regular file (or standard input), and never
// more than kLargestInput of it; it writes only into folders it made itself,
// each file created anew (never one that is there already, never through a
// link), or under a fresh name that is then renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace genref::checker {

// The most the checker reads of one input (-e, -i): a larger file is
// refused in words rather than read.
inline constexpr uint64_t kLargestInput = uint64_t{1} << 30;

// What kind of thing a file of this mode is, in words, when it is not a
// regular file: "a folder", "a FIFO (named pipe)", "a character device"...;
// "" for a regular file.
std::string kindOfFile(unsigned mode);

// An errno value in words, starting in lower case: "no such file or directory".
std::string errorText(int error);

// The whole of a regular file (the path's links followed), or of standard
// input for "-" (whatever it is: a pipe, a terminal, a file), at most
// `limit` bytes. False, with the reason in *why, for anything else: a
// folder, a FIFO, a device, a file larger than `limit`, one that cannot be
// opened or read. Opening never waits (a FIFO is refused, not opened for
// good).
bool readInput(const std::string& path, std::string* text, std::string* why, uint64_t limit = kLargestInput);

// The whole of a file the checker wrote itself (a tool's report), at most
// `limit` bytes; *ok false when it cannot be read.
std::string readFile(const std::string& path, bool* ok, uint64_t limit = kLargestInput);

// A folder that the checker made itself, held open: every file it writes
// there is made anew in it (O_CREAT | O_EXCL | O_NOFOLLOW, relative to the
// folder's own descriptor), so that nothing planted in it, nor a link put in
// place of it, takes a write elsewhere.
class OwnFolder {
public:
    OwnFolder() = default;
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    OwnFolder(OwnFolder&& other) noexcept;
    OwnFolder& operator=(OwnFolder&& other) noexcept;
    ~OwnFolder();

    // Makes the folder `path` (its parents as needed, which may be there
    // already): false, and why, when anything is at `path` already (a
    // folder, a file, a link), or it cannot be made. *taken (may be null) is
    // then true when it was there already.
    bool make(const std::filesystem::path& path, std::string* why, bool* taken = nullptr);
    // The first of `path`, `path`-2, `path`-3, ... that is free, made; false
    // and why when none can be.
    bool makeFree(const std::filesystem::path& path, std::string* why);
    // A new folder `name` in this one, or the next free name after it.
    bool makeFreeIn(const OwnFolder& parent, const std::string& name, std::string* why);
    // Takes the folder `path` that is there already and empty (not a link
    // to one): false and why when it is not. The caller claims it by the
    // first file it creates there, which no other run can create too.
    bool takeEmpty(const std::filesystem::path& path, std::string* why);

    bool made() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    // Creates the file `name` in the folder with `text` (and `mode`, less the
    // umask: 0777 for a program); with `sync`, on the disk before it
    // returns. "" when that worked, else why not ("file exists", "no space
    // left on device").
    std::string create(const std::string& name, std::string_view text, bool sync = false, unsigned mode = 0666) const;
    // Writes `name` whole or not at all: under a fresh name in the folder,
    // synced, then renamed to `name` (which it replaces) and the folder
    // synced. "" or why not.
    std::string replace(const std::string& name, std::string_view text) const;

private:
    bool open(const std::filesystem::path& path, std::string* why);

    int fd_ = -1;
    std::filesystem::path path_;
};

// Writes `path` (a file the user named, such as --json's) whole or not at
// all: under a fresh name in its folder, then renamed over it, so that a
// link at `path` is replaced and not followed. "" or why not.
std::string replaceFile(const std::filesystem::path& path, std::string_view text);

// Whether `path` can be written by replaceFile: its folder takes a new file
// (one is made and removed) and `path` is not a folder. "" or why not.
std::string checkWritable(const std::filesystem::path& path);

// A field of a tab-separated line (index.tsv, a saved case's manifest):
// backslash, tab, newline and carriage return written \\, \t, \n and \r, so
// that no name breaks the line; and the field read back.
std::string tsvField(std::string_view text);
std::string fromTsvField(std::string_view field);

}  // namespace genref::checker
