// Command line: help, generator or solver, chosen by the arguments and by the
// program's own name.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "generator/generator.h"
#include "solver/solver.h"

namespace {

using genref::kHomework;
using genref::kVersionLine;

void printHelp(const char* name) {
    std::fprintf(stderr, "Generator and reference solution of the HW%s\n", kHomework);
    std::fprintf(stderr, "%s\n", kVersionLine);
    std::fputs("Usage:\n", stderr);
    std::fprintf(stderr, "%s [-generate] [-optional|-prg-optional] [-h]\n", name);
    std::fprintf(stderr, "Generator is enabled by -generate argument and produce a random instance of the HW%s\n",
                 kHomework);
    std::fputs(
        "Generator is also invoked if the program binary contains \"gener\" string, e.g., using symbolic link such as "
        "generate\n",
        stderr);
    std::fprintf(stderr,
                 "Otherwise a reference solution expects the input and produces the output as it is required in the "
                 "assigment of the %s\n",
                 kHomework);
    std::fputs("-h prints this help message\n", stderr);
    std::fprintf(stderr, "\nIn a case of any troubles report them to the teachers together with the '%s'\n",
                 kVersionLine);
}

// Writes one instance; a write that fails is reported, not passed off as success.
int runGenerator(bool optional) {
    // An instance is at most a few KiB, so it stays in this buffer until the
    // fflush below: the errno of a failed write is then still current when
    // it is reported.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    genref::set_seed_time();
    std::fprintf(stderr, genref::kGeneratorNotice, kHomework);
    if (optional) {
        genref::generate_optional();
    } else {
        genref::generate_mandatory();
    }
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!flushed || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s%s\n", genref::kWriteFailedMessage, std::strerror(error));
        return genref::kStatusWriteFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument vector at all there is no name to test: the solver runs.
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    bool generator = std::strstr(name, "gener") != nullptr;
    bool optional = false;
    bool help = false;
    for (int i = argc - 1; i >= 1; --i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-generate") == 0) generator = true;
        if (std::strcmp(arg, "-optional") == 0 || std::strcmp(arg, "-prg-optional") == 0) optional = true;
        if (std::strcmp(arg, "-h") == 0) help = true;
    }
    if (help) {
        printHelp(name);
        return 0;
    }
    if (generator) return runGenerator(optional);
    return genref::solve();
}
