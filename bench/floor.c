/* What the machine itself costs for a workload that reads a matrix, holds it
   and writes it back, with no parsing and no formatting: reads standard input
   in 1 MiB blocks into an array of the given size, writing the whole array
   (its pages mapped at once, as the solver maps its matrices), and then
   writes as many bytes as it read from the array to standard output. An
   input longer than the array (numbers of ten digits held as four bytes)
   goes into it round and round, and its bytes are written from it the same
   way. The solver's time for the same input cannot fall below this one's.

   By default the array comes from malloc, as the solver's do, and gets the
   pages the system gives such memory. With `huge` it is an anonymous mapping
   aligned to the huge page size (2 MiB on x86-64) and advised to use huge
   pages before its pages are mapped, which shows how much of the floor is
   the mapping of pages. Where huge pages cannot be had, `huge` fails with
   status 3 rather than measure the other kind.

   Usage: genref_floor ARRAY-BYTES [huge] < INPUT > OUTPUT                   */
#define _DEFAULT_SOURCE /* madvise and MAP_ANONYMOUS */
#include <stdint.h>
#include <stdio.h>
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

/* Asks for every whole page inside [p, p + n) to be mapped now (only advice:
   where it is not taken, the pages fault in as they are first written). */
static void mapPagesNow(char* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const size_t page = (size_t)pageSize;
    if ((page & (page - 1)) != 0) return;
    const size_t skip = (page - ((uintptr_t)p & (page - 1))) & (page - 1);
    if (n <= skip) return;
    madvise(p + skip, (n - skip) & ~(page - 1), MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MAP_ANONYMOUS)
/* The size of the huge pages that back anonymous memory, as the kernel gives
   it; 2 MiB if it does not say. */
static size_t hugePageSize(void) {
    unsigned long long size = 0;
    FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r");
    if (f != NULL) {
        if (fscanf(f, "%llu", &size) != 1) size = 0;
        fclose(f);
    }
    if (size == 0 || (size & (size - 1)) != 0) size = 2u << 20;
    return (size_t)size;
}

/* At least `bytes` of anonymous memory starting on a huge page boundary, in
   whole huge pages, advised to use them; NULL if that cannot be had. */
static char* hugeArray(size_t bytes, char** mapping, size_t* mapped) {
    const size_t huge = hugePageSize();
    const size_t length = (bytes + huge - 1) & ~(huge - 1);
    *mapped = length + huge; /* room to move the start to a boundary */
    void* base = mmap(NULL, *mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return NULL;
    *mapping = base;
    char* start = *mapping + ((huge - ((uintptr_t)base & (huge - 1))) & (huge - 1));
    if (madvise(start, length, MADV_HUGEPAGE) != 0) {
        munmap(base, *mapped);
        return NULL;
    }
    return start;
}
#endif

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "huge") != 0)) {
        fprintf(stderr, "usage: %s ARRAY-BYTES [huge] < INPUT > OUTPUT\n", argv[0]);
        return 2;
    }
    const size_t size = (size_t)strtoull(argv[1], NULL, 10);
    const int huge = argc == 3;
    char* array = NULL;
    char* mapping = NULL;
    size_t mapped = 0;
    if (huge) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MAP_ANONYMOUS)
        array = hugeArray(size + kBlock, &mapping, &mapped);
#endif
        if (array == NULL) {
            fprintf(stderr, "%s: no huge pages here\n", argv[0]);
            return 3;
        }
    } else {
        array = malloc(size + kBlock);
        if (array == NULL) return 1;
    }
    mapPagesNow(array, size + kBlock);
    /* Where the input goes round: at the last whole block of the array. */
    const size_t round = size < kBlock ? kBlock : size - size % kBlock;
    size_t have = 0;
    size_t at = 0;
    for (;;) {
        const ssize_t got = read(0, array + at, kBlock);
        if (got <= 0) break;
        have += (size_t)got;
        at += (size_t)got;
        if (at >= round) at = 0;
    }
    if (have < size) memset(array + have, 0, size - have);
    for (size_t left = have; left > 0;) {
        const size_t n = left < round ? left : round;
        writeAll(array, n);
        left -= n;
    }
    if (huge) {
        munmap(mapping, mapped);
    } else {
        free(array);
    }
    return 0;
}
