/* Runs programs in turn, each with the same file as standard input and its
   output thrown away, and prints the shortest and the median wall time of
   each. Taking turns run by run, rather than all runs of one program and then
   all of the next, keeps a shared machine's slow and fast spells from falling
   on one program only.

   Usage: genref_alternate RUNS INPUT PROGRAM...                              */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

/* Wall microseconds of one run, or a negative number if it failed to run. */
static double runOnce(const char* program, const char* input) {
    const double start = now();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int in = open(input, O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
        execl(program, program, (char*)NULL);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
    return now() - start;
}

int main(int argc, char** argv) {
    if (argc < 4 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: %s RUNS INPUT PROGRAM...\n", argv[0]);
        return 2;
    }
    const int runs = atoi(argv[1]);
    const int programs = argc - 3;
    double* times = malloc(sizeof(double) * (size_t)runs * (size_t)programs);
    if (times == NULL) return 1;
    for (int r = 0; r < runs; ++r) {
        for (int p = 0; p < programs; ++p) {
            const double t = runOnce(argv[3 + p], argv[2]);
            if (t < 0) {
                fprintf(stderr, "%s: could not run %s\n", argv[0], argv[3 + p]);
                return 1;
            }
            times[(size_t)p * (size_t)runs + (size_t)r] = t;
        }
    }
    for (int p = 0; p < programs; ++p) {
        double* mine = times + (size_t)p * (size_t)runs;
        qsort(mine, (size_t)runs, sizeof(double), ascending);
        printf("%s: shortest %.3f ms, median %.3f ms\n", argv[3 + p], mine[0] / 1e3, mine[runs / 2] / 1e3);
    }
    free(times);
    return 0;
}
