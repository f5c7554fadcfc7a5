// Writes the end-to-end benchmark inputs to standard output, the same bytes
// every time: workload sum | chain | tiny | wide | small | fullsum | fullecho.
// The first five have values from -50 to 49, as the generator makes them;
// fullsum and fullecho have values from the whole 32-bit range (ten or
// eleven characters each, mostly).
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Advances across all the matrices of one run. It must not be 0, since the shifts and xors would
// then keep it at 0.
uint64_t state = 0x9E3779B97F4A7C15ull;

// xorshift64*: fixed, so every run writes the same workload.
uint64_t nextBits() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
}

int32_t nextValue() { return static_cast<int32_t>(nextBits() >> 33) % 100 - 50; }

// A value from the whole 32-bit range, each as often.
int32_t nextFullValue() { return static_cast<int32_t>(static_cast<uint32_t>(nextBits() >> 32)); }

void matrix(int rows, int cols, int32_t (*value)() = nextValue) {
    std::printf("%d %d\n", rows, cols);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            if (j) std::putchar(' ');
            std::printf("%d", value());
        }
        std::putchar('\n');
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* which = argc > 1 ? argv[1] : "";
    if (std::strcmp(which, "sum") == 0) {
        for (int i = 0; i < 64; ++i) {
            if (i) std::printf("%c\n", i % 2 ? '+' : '-');
            matrix(1000, 1000);
        }
    } else if (std::strcmp(which, "chain") == 0) {
        for (int i = 0; i < 4; ++i) {
            if (i) std::printf("*\n");
            matrix(1024, 1024);
        }
    } else if (std::strcmp(which, "tiny") == 0) {
        for (int i = 0; i < 2000000; ++i) {
            if (i) std::printf("+\n");
            matrix(1, 1);
        }
    } else if (std::strcmp(which, "wide") == 0) {
        matrix(3000, 3000);
    } else if (std::strcmp(which, "small") == 0) {
        matrix(7, 9);
        std::printf("*\n");
        matrix(9, 4);
    } else if (std::strcmp(which, "fullsum") == 0) {
        for (int i = 0; i < 8; ++i) {
            if (i) std::printf("%c\n", i % 2 ? '+' : '-');
            matrix(1000, 1000, nextFullValue);
        }
    } else if (std::strcmp(which, "fullecho") == 0) {
        matrix(3000, 3000, nextFullValue);
    } else {
        std::fprintf(stderr, "usage: %s sum|chain|tiny|wide|small|fullsum|fullecho\n", argv[0]);
        return 2;
    }
    return 0;
}
