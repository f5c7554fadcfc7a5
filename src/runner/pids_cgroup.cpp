#include "runner/pids_cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "runner/descriptors.h"

namespace genref::runner::detail {

namespace {

constexpr char kFolderPrefix[] = "genref-runner.";

// Appends `text` to the NUL-ended `path` of `room` bytes; false when it does
// not fit.
bool append(char* path, std::size_t room, const char* text) {
    std::size_t at = std::strlen(path);
    while (*text != '\0') {
        if (at + 1 >= room) return false;
        path[at++] = *text++;
    }
    path[at] = '\0';
    return true;
}

bool appendNumber(char* path, std::size_t room, uint64_t number) {
    std::array<char, 24> digits{};
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    std::array<char, 24> text{};
    for (std::size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    return append(path, room, text.data());
}

#if defined(__linux__)
// The items of a comma-separated list.
bool listHas(const std::string& list, const std::string& item) {
    std::stringstream items(list);
    for (std::string one; std::getline(items, one, ',');) {
        if (one == item) return true;
    }
    return false;
}

// Where this process's cgroup of the pids hierarchy is, in the file system;
// empty where no cgroup v1 pids hierarchy is mounted.
std::string ownPidsCgroup() {
    std::string mountPoint;
    std::string mountRoot;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; mountPoint.empty() && std::getline(mounts, line);) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS... - TYPE SOURCE SUPER-OPTIONS
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream before(line.substr(0, dash));
        std::istringstream after(line.substr(dash + 3));
        std::string id;
        std::string parent;
        std::string device;
        std::string root;
        std::string point;
        std::string type;
        std::string source;
        std::string options;
        if (!(before >> id >> parent >> device >> root >> point) || !(after >> type >> source >> options)) continue;
        if (type == "cgroup" && listHas(options, "pids")) {
            mountPoint = point;
            mountRoot = root;
        }
    }
    if (mountPoint.empty()) return "";
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // HIERARCHY:CONTROLLERS:PATH
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos || !listHas(line.substr(first + 1, second - first - 1), "pids")) continue;
        std::string path = line.substr(second + 1);
        if (mountRoot != "/") {
            if (path.compare(0, mountRoot.size(), mountRoot) != 0) return "";
            path.erase(0, mountRoot.size());
        }
        if (path == "/") path.clear();
        return mountPoint + path;
    }
    return "";
}

std::string makeRunsFolder() {
    if (geteuid() != 0) return "";
    const std::string cgroup = ownPidsCgroup();
    if (cgroup.empty()) return "";
    removeStaleRunsCgroupFolders(cgroup);
    std::string folder = cgroup + "/" + kFolderPrefix + std::to_string(getpid());
    // Room for a run's cgroup and its files in RunCgroup's path.
    if (folder.size() + 40 > 256) return "";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return "";
    return folder;
}
#endif

}  // namespace

namespace {

struct RunsFolder {
    std::string path;
    pid_t owner = 0;
};

// Made once, by the first caller; a child forked later has it as it was.
const RunsFolder& runsFolder() {
    static const RunsFolder folder = [] {
        RunsFolder made;
#if defined(__linux__)
        made.path = makeRunsFolder();
        if (!made.path.empty()) {
            made.owner = getpid();
            // A process without a spawner leaves no empty folder behind when
            // it exits (should runs of it still be there, the next checker
            // removes it).
            std::atexit([] {
                if (getpid() == runsFolder().owner) rmdir(runsFolder().path.c_str());
            });
        }
#endif
        return made;
    }();
    return folder;
}

}  // namespace

const std::string& runsCgroupFolder() { return runsFolder().path; }

pid_t runsCgroupOwner() { return runsFolder().owner; }

void removeStaleRunsCgroupFolders(const std::string& cgroup) {
    DIR* dir = opendir(cgroup.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    const std::size_t prefix = std::strlen(kFolderPrefix);
    for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix, kFolderPrefix) != 0 || name.size() == prefix || name.size() > prefix + 9) continue;
        if (name.find_first_not_of("0123456789", prefix) != std::string::npos) continue;
        const auto owner = static_cast<pid_t>(std::stol(name.substr(prefix)));
        if (owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) stale.push_back(cgroup + '/' += name);
    }
    closedir(dir);
    for (const std::string& folder : stale) removeRunsCgroupFolder(folder);
}

void removeRunsCgroupFolder(const std::string& folder) {
    if (folder.empty()) return;
    if (DIR* dir = opendir(folder.c_str()); dir != nullptr) {
        std::vector<std::string> runs;
        for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (entry->d_type == DT_DIR && name != "." && name != "..") runs.push_back(folder + '/' += name);
        }
        closedir(dir);
        for (const std::string& run : runs) rmdir(run.c_str());
    }
    rmdir(folder.c_str());
}

bool RunCgroup::make(const char* folder, pid_t keeper) {
    remove();
    path_[0] = '\0';
    if (folder == nullptr || *folder == '\0') return false;
    if (!append(path_, sizeof path_, folder) || !append(path_, sizeof path_, "/") ||
        !appendNumber(path_, sizeof path_, static_cast<uint64_t>(keeper))) {
        return false;
    }
    // A folder that a spawner which ended removed is made again; a cgroup
    // that a keeper of the same pid left, which was killed, is taken over.
    if (mkdir(path_, 0700) != 0 && errno == ENOENT && mkdir(folder, 0755) == 0) mkdir(path_, 0700);
    struct stat made {};
    if (stat(path_, &made) != 0 || !S_ISDIR(made.st_mode)) return false;
    made_ = true;
    std::array<char, 256> file{};
    if (append(file.data(), file.size(), path_) && append(file.data(), file.size(), "/pids.max")) {
        max_ = open(file.data(), O_WRONLY | O_CLOEXEC);
    }
    file[0] = '\0';
    if (append(file.data(), file.size(), path_) && append(file.data(), file.size(), "/cgroup.procs")) {
        procs_ = open(file.data(), O_WRONLY | O_CLOEXEC);
    }
    file[0] = '\0';
    if (append(file.data(), file.size(), folder) && append(file.data(), file.size(), "/cgroup.procs")) {
        home_ = open(file.data(), O_WRONLY | O_CLOEXEC);
    }
    entered_ = procs_ >= 0 && max_ >= 0 && home_ >= 0 && write(procs_, "0", 1) == 1;
    if (procs_ >= 0) close(procs_);
    procs_ = -1;
    if (!entered_) {
        remove();
        return false;
    }
    return true;
}

bool RunCgroup::limit(uint64_t processes) const {
    std::array<char, 24> text{};
    if (processes == 0) {
        std::memcpy(text.data(), "max", 4);
    } else if (!appendNumber(text.data(), text.size(), processes)) {
        return false;
    }
    return max_ >= 0 && writeAll(max_, text.data(), std::strlen(text.data()));
}

void RunCgroup::remove() {
    if (entered_ && write(home_, "0", 1) != 1) made_ = false;  // it cannot go while this process is in it
    entered_ = false;
    for (int* fd : {&procs_, &max_, &home_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (made_) rmdir(path_);
    made_ = false;
}

}  // namespace genref::runner::detail
