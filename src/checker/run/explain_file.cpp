#include "checker/run/explain_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "checker/judge/explain.h"
#include "checker/reference/reference.h"
#include "checker/run/check.h"
#include "common/messages.h"

namespace genref::checker {

namespace {

std::string readFile(const std::string& path, bool* ok) {
    std::ifstream file(path, std::ios::binary);
    *ok = static_cast<bool>(file);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

int explainFile(const std::string& path) {
    bool ok = true;
    const std::string text = readFile(path, &ok);
    if (!ok) {
        std::fprintf(stderr, "qelmora5-hw05-check: cannot read %s\n", path.c_str());
        return kCheckUsage;
    }
    const Expected e = solveInProcess(text);
    if (e.skipped) {
        std::printf("%s: %s\n", path.c_str(), e.skipReason.c_str());
    } else if (e.status == 0) {
        const std::size_t line = e.out.find('\n');
        std::printf("%s: the reference accepts it; the result is %s\n", path.c_str(), e.out.substr(0, line).c_str());
    } else if (e.status == kStatusBadInput) {
        std::printf("%s: the reference rejects it (status 100): %s\n", path.c_str(),
                    explainRejection(text, e.diagnosis).c_str());
    } else {
        std::printf("%s: the reference ends with status %d: %s", path.c_str(), e.status, e.err.c_str());
    }
    return kCheckAgrees;
}

}  // namespace genref::checker
