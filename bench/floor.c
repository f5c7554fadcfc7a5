/* What the machine itself costs for a workload that reads a matrix, holds it
   and writes it back, with no parsing and no formatting: reads standard input
   in 1 MiB blocks into an array of the given size, writing the whole array
   (its pages mapped at once, as the solver maps its matrices), and then
   writes as many bytes as it read from the array to standard output. The
   solver's time for the same input cannot fall below this one's.

   Usage: genref_floor ARRAY-BYTES < INPUT > OUTPUT                          */
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum { kBlock = 1 << 20 };

static void writeAll(const char* p, size_t n) {
    while (n > 0) {
        const ssize_t done = write(1, p, n);
        if (done <= 0) exit(1);
        p += done;
        n -= (size_t)done;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const size_t size = (size_t)strtoull(argv[1], NULL, 10);
    char* array = malloc(size + kBlock);
    if (array == NULL) return 1;
#ifdef MADV_POPULATE_WRITE
    const size_t skip = (4096 - ((size_t)array & 4095)) & 4095;
    madvise(array + skip, (size + kBlock - skip) & ~(size_t)4095, MADV_POPULATE_WRITE);
#endif
    size_t have = 0;
    for (;;) {
        if (have > size) return 1; /* more input than the array holds */
        const ssize_t got = read(0, array + have, kBlock);
        if (got <= 0) break;
        have += (size_t)got;
    }
    if (have < size) memset(array + have, 0, size - have);
    writeAll(array, have);
    free(array);
    return 0;
}
