#include "runner/pids_cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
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

// A sandbox's spawner's folder, handed to it.
int handedFolder = -1;
std::string handedPath;

// Made once, by the first caller; a child forked later has it as it was.
const RunsFolder& runsFolder() {
    static const RunsFolder folder = [] {
        RunsFolder made;
#if defined(__linux__)
        if (handedFolder >= 0) {
            made.path = handedPath;
            return made;
        }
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

void useRunsCgroupFolder(int fd) {
    handedFolder = fd;
    handedPath = "/proc/self/fd/" + std::to_string(fd);
}

int runsCgroupDescriptor() { return handedFolder; }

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

namespace {

// The cgroups in `folder`, up to `depth` levels down, and then `folder`: a
// run's (FOLDER/KEEPER), a sandbox's (FOLDER/sandbox.N/runs/KEEPER). The
// deepest go first.
void removeCgroupTree(const std::string& folder, int depth) {
    std::vector<std::pair<std::string, int>> found{{folder, 0}};
    for (std::size_t at = 0; at < found.size(); ++at) {
        if (found[at].second >= depth) continue;
        DIR* dir = opendir(found[at].first.c_str());
        if (dir == nullptr) continue;
        for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (entry->d_type == DT_DIR && name != "." && name != "..") {
                found.emplace_back(found[at].first + '/' + name, found[at].second + 1);
            }
        }
        closedir(dir);
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) rmdir(it->first.c_str());
}

}  // namespace

void removeRunsCgroupFolder(const std::string& folder) {
    if (!folder.empty()) removeCgroupTree(folder, 3);
}

bool RunCgroup::make(const char* folder, pid_t keeper) {
    remove();
    name_[0] = '\0';
    if (folder == nullptr || *folder == '\0') return false;
    if (!appendNumber(name_, sizeof name_, static_cast<uint64_t>(keeper))) return false;
    // A folder that a spawner which ended removed is made again; a cgroup
    // that a keeper of the same pid left, which was killed, is taken over.
    folder_ = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 && errno == ENOENT && mkdir(folder, 0755) == 0) {
        folder_ = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder_ < 0) return false;
    mkdirat(folder_, name_, 0700);
    struct stat made {};
    if (fstatat(folder_, name_, &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(made.st_mode)) {
        remove();
        return false;
    }
    made_ = true;
    std::array<char, 48> file{};
    if (append(file.data(), file.size(), name_) && append(file.data(), file.size(), "/pids.max")) {
        max_ = openat(folder_, file.data(), O_WRONLY | O_CLOEXEC);
    }
    file[0] = '\0';
    if (append(file.data(), file.size(), name_) && append(file.data(), file.size(), "/cgroup.procs")) {
        procs_ = openat(folder_, file.data(), O_WRONLY | O_CLOEXEC);
    }
    home_ = openat(folder_, "cgroup.procs", O_WRONLY | O_CLOEXEC);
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
    if (made_) unlinkat(folder_, name_, AT_REMOVEDIR);
    made_ = false;
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
}

std::unique_ptr<SandboxCgroup> SandboxCgroup::make() {
    const std::string& folder = runsCgroupFolder();
    if (folder.empty()) return nullptr;
    static std::atomic<uint64_t> made{0};
    std::unique_ptr<SandboxCgroup> group(new SandboxCgroup());
    group->path_ = folder + "/sandbox." + std::to_string(++made);
    // The folder may have been removed (by a spawner that ended): made again.
    if (mkdir(group->path_.c_str(), 0700) != 0 &&
        (errno != ENOENT || mkdir(folder.c_str(), 0755) != 0 || mkdir(group->path_.c_str(), 0700) != 0)) {
        group->path_.clear();
        return nullptr;
    }
    group->max_ = open((group->path_ + "/pids.max").c_str(), O_WRONLY | O_CLOEXEC);
    group->procs_ = open((group->path_ + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    const std::string runs = group->path_ + "/runs";
    if (mkdir(runs.c_str(), 0700) == 0) group->runs_ = open(runs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (group->max_ < 0 || group->procs_ < 0 || group->runs_ < 0) return nullptr;
    return group;
}

bool SandboxCgroup::limit(uint64_t processes) const {
    const std::string text = processes == 0 ? std::string("max") : std::to_string(processes);
    return max_ >= 0 && writeAll(max_, text.data(), text.size());
}

SandboxCgroup::~SandboxCgroup() {
    for (const int fd : {procs_, max_, runs_}) {
        if (fd >= 0) close(fd);
    }
    if (path_.empty()) return;
    // The last of its processes may be released a moment after the
    // sandbox's end is seen; one that never is leaves it to the folder's
    // removal. The cgroups of runs whose keepers were killed go first.
    for (int tries = 0; tries < 100; ++tries) {
        removeCgroupTree(path_ + "/runs", 1);
        if (rmdir(path_.c_str()) == 0 || errno != EBUSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace genref::runner::detail
