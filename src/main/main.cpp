// Command line: help, generator or solver, chosen by the arguments and by the
// program's own name.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "generator/generator.h"
#include "solver/solver.h"

namespace {

constexpr char kHomework[] = "05";
constexpr char kVersion[] = "$Id: qelmora5-hw05-genref 788 2022-02-12 07:26:17Z yq $";

void printHelp(const char* name) {
    std::fprintf(stderr, "Generator and reference solution of the HW%s\n", kHomework);
    std::fputs("$Id: qelmora5-hw05-genref 788 2022-02-12 07:26:17Z yq $\n", stderr);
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
    std::fprintf(stderr, "\nIn a case of any troubles report them to the teachers together with the '%s'\n", kVersion);
}

// Writes one instance; a write that fails is reported, not passed off as success.
int runGenerator(bool optional) {
    genref::set_seed_time();
    std::fprintf(stderr, "Generate a random instance for HW%s\n", kHomework);
    if (optional) {
        genref::generate_optional();
    } else {
        genref::generate_mandatory();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno;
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
