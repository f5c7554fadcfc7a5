/* The yardstick for start-up cost: a static C program that only reads its
   standard input. */
#include <unistd.h>

int main(void) {
    char buffer[65536];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
