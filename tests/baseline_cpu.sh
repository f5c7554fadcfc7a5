#!/usr/bin/env bash
# Runs the program on a processor without AVX (qemu's qemu64 model) and
# checks that it gives the same bytes as natively: the run-time kernel choice
# must fall back to the portable code, and nothing wider may leak into it.
set -euo pipefail
program=$1
qemu=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A product large enough for the blocked kernel, a sum, and a bad input.
awk 'BEGIN {
    srand(3); n = 70
    for (m = 0; m < 3; m++) {
        if (m) print "*"
        print n, n
        for (i = 0; i < n; i++) { line = ""; for (j = 0; j < n; j++) line = line (j ? " " : "") int(rand() * 4294967296) - 2147483648; print line }
    }
    print "+"; print n, n
    for (i = 0; i < n; i++) { line = ""; for (j = 0; j < n; j++) line = line (j ? " " : "") (i - j); print line }
}' > "$work/product.txt"
printf '2 2 1 2 3 4 * 3 3 1 2 3 4 5 6 7 8 9\n' > "$work/bad.txt"

for input in product bad; do
    set +e
    "$program" < "$work/$input.txt" > "$work/native.out" 2> "$work/native.err"
    native=$?
    "$qemu" -cpu qemu64 "$program" < "$work/$input.txt" > "$work/qemu.out" 2> "$work/qemu.err"
    emulated=$?
    set -e
    if [ "$native" != "$emulated" ] || ! cmp -s "$work/native.out" "$work/qemu.out" || ! cmp -s "$work/native.err" "$work/qemu.err"; then
        echo "$input: native status $native, qemu64 status $emulated; outputs differ" >&2
        exit 1
    fi
    echo "$input: status $native, $(wc -c < "$work/native.out") bytes, same under qemu64"
done
