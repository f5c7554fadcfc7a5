/* Runs programs in turn, each with the same file as standard input, and
   prints the shortest and the median wall time of each. Taking turns run by
   run, rather than all runs of one program and then all of the next, keeps a
   shared machine's slow and fast spells from falling on one program only.
   With exactly two programs it also prints the median of the per-round ratio
   first/second and its range: both runs of a round see much the same machine,
   so the ratio varies less than either time does.

   Where the programs' standard output goes:
     (default)  /dev/null, which takes every write at no cost;
     -o FILE    FILE, truncated before each run (the truncation is not timed);
     -p         a pipe that this program reads and throws away, 1 MiB at a
                time; a run ends once the pipe is drained and the program
                has exited.

   Usage: genref_alternate [-o FILE | -p] RUNS INPUT PROGRAM...              */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum Sink { kDevNull, kFile, kPipe };

enum { kDrainBlock = 1 << 20 };

static int ascending(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* Starts the program with `input` as standard input and `out` as standard
   output, closing `unused` (or nothing if it is negative) in the child. */
static pid_t start(const char* program, const char* input, int out, int unused) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (unused >= 0) close(unused);
    const int in = open(input, O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    if (in != 0) close(in);
    if (out != 1) close(out);
    execl(program, program, (char*)NULL);
    _exit(127);
}

/* Whether the program ran: it exited on its own, and not with the status a
   child that could not be set up or started exits with. */
static int reaped(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

/* Reads `fd` to its end and throws the bytes away. */
static int drain(int fd, char* buffer) {
    for (;;) {
        const ssize_t got = read(fd, buffer, kDrainBlock);
        if (got > 0) continue;
        if (got == 0) return 1;
        if (errno != EINTR) return 0;
    }
}

/* Wall microseconds of one run, or a negative number if it failed to run. */
static double runOnce(const char* program, const char* input, enum Sink sink, const char* file, char* buffer) {
    if (sink == kPipe) {
        int ends[2];
        if (pipe(ends) < 0) return -1;
        const double begin = now();
        const pid_t child = start(program, input, ends[1], ends[0]);
        close(ends[1]);
        if (child < 0) {
            close(ends[0]);
            return -1;
        }
        const int drained = drain(ends[0], buffer);
        close(ends[0]);
        const int ran = reaped(child);
        const double end = now();
        return drained && ran ? end - begin : -1;
    }
    const int out = sink == kFile ? open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644) : open("/dev/null", O_WRONLY);
    if (out < 0) return -1;
    const double begin = now();
    const pid_t child = start(program, input, out, -1);
    close(out);
    if (child < 0) return -1;
    const int ran = reaped(child);
    const double end = now();
    return ran ? end - begin : -1;
}

static int usage(const char* self) {
    fprintf(stderr, "usage: %s [-o FILE | -p] RUNS INPUT PROGRAM...\n", self);
    return 2;
}

int main(int argc, char** argv) {
    enum Sink sink = kDevNull;
    const char* file = NULL;
    int first = 1;
    while (first < argc && argv[first][0] == '-') {
        if (strcmp(argv[first], "-o") == 0 && first + 1 < argc && sink == kDevNull) {
            sink = kFile;
            file = argv[first + 1];
            first += 2;
        } else if (strcmp(argv[first], "-p") == 0 && sink == kDevNull) {
            sink = kPipe;
            first += 1;
        } else if (strcmp(argv[first], "--") == 0) {
            first += 1;
            break;
        } else {
            return usage(argv[0]);
        }
    }
    if (argc - first < 3 || atoi(argv[first]) < 1) return usage(argv[0]);
    const int runs = atoi(argv[first]);
    const char* input = argv[first + 1];
    char** program = argv + first + 2;
    const int programs = argc - first - 2;
    double* times = malloc(sizeof(double) * (size_t)runs * (size_t)programs);
    double* ratios = malloc(sizeof(double) * (size_t)runs);
    char* buffer = sink == kPipe ? malloc(kDrainBlock) : NULL;
    if (times == NULL || ratios == NULL || (sink == kPipe && buffer == NULL)) return 1;
    for (int r = 0; r < runs; ++r) {
        for (int p = 0; p < programs; ++p) {
            const double t = runOnce(program[p], input, sink, file, buffer);
            if (t < 0) {
                fprintf(stderr, "%s: could not run %s\n", argv[0], program[p]);
                return 1;
            }
            times[(size_t)p * (size_t)runs + (size_t)r] = t;
        }
        if (programs == 2) ratios[r] = times[r] / times[(size_t)runs + (size_t)r];
    }
    for (int p = 0; p < programs; ++p) {
        double* mine = times + (size_t)p * (size_t)runs;
        qsort(mine, (size_t)runs, sizeof(double), ascending);
        printf("%s: shortest %.3f ms, median %.3f ms\n", program[p], mine[0] / 1e3, mine[runs / 2] / 1e3);
    }
    if (programs == 2) {
        qsort(ratios, (size_t)runs, sizeof(double), ascending);
        printf("per-round ratio first/second: median %.2fx (range %.2fx..%.2fx) over %d round%s\n", ratios[runs / 2],
               ratios[0], ratios[runs - 1], runs, runs == 1 ? "" : "s");
    }
    free(buffer);
    free(ratios);
    free(times);
    return 0;
}
