#!/usr/bin/env bash
# valgrind memcheck over the program's paths: a valid input, bad input at each
# stage, the fault-order cases, allocation failures, a failed write and the
# generator. Any invalid access, use of uninitialised memory or leak fails.
# Usage: valgrind.sh PROGRAM VALGRIND
set -uo pipefail
program=$1
valgrind=$2
failures=0

check() {
    local name=$1 input=$2 want=$3
    shift 3
    local log
    log=$(mktemp)
    printf '%b' "$input" | "$valgrind" -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect --track-origins=yes "$@" "$program" > /dev/null 2> "$log"
    local status=$?
    if [ "$status" != "$want" ] || grep -q '^==[0-9]*==' "$log"; then
        echo "FAIL $name: status $status (want $want)"
        cat "$log"
        failures=$((failures + 1))
    else
        echo "ok   $name: status $status"
    fi
    rm -f "$log"
}

check "valid sum of products" '2 3 1 2 3 4 5 6 * 3 2 1 2 3 4 5 6 - 2 2 1 1 1 1 + 2 2 9 9 9 9\n' 0
check "blocked product" "$(awk 'BEGIN{print 40, 40; for(i=0;i<1600;i++) printf "%d ", i%97-40; print "*"; print 40, 40; for(i=0;i<1600;i++) printf "%d ", i%89-30}')" 0
check "zero and negative counts" '2 0 * 0 3 + 2 3 1 2 3 4 5 6\n' 0
check "both negative" '-2 -3 1 2 3 4 5 6 * -3 -1 1 2 3 + -2 -1 5 5\n' 0
check "empty input" '' 100
check "bad header" '1 x' 100
check "values missing" '2 2 1 2 3' 100
check "bad character after a matrix" '2 2 1 2 3 4 x' 100
check "operator then nothing" '1 1 5 *' 100
check "product mismatch mid-chain" '2 2 1 2 3 4 * 2 2 1 0 0 1 * 3 1 1 2 3 + 1 1 1' 100
check "sum mismatch at the end" '1 1 1 + 2 2 1 2 3 4 - 1 1 5' 100
check "sum mismatch, then a mixed header" '1 1 1 + 2 2 1 2 3 4 + -1 3' 255
check "sum mismatch, then a mixed product" '1 1 1 + 2 2 1 2 3 4 * 2 0 * 0 -3' 255
check "mixed header first" '3 -1' 255

# The write failure and the generator need their own command lines.
log=$(mktemp)
"$valgrind" -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect "$program" \
    < <(printf '2 2 1 2 3 4') > /dev/full 2> "$log"
status=$?
if [ "$status" != 1 ] || grep -q '^==[0-9]*==' "$log"; then echo "FAIL /dev/full: $status"; cat "$log"; failures=$((failures + 1)); else echo "ok   /dev/full: status 1"; fi
"$valgrind" -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect "$program" -generate -optional \
    > /dev/null 2> "$log"
status=$?
if [ "$status" != 0 ] || grep -q '^==[0-9]*==' "$log"; then echo "FAIL generator: $status"; cat "$log"; failures=$((failures + 1)); else echo "ok   generator: status 0"; fi
rm -f "$log"

echo "$failures failures"
[ "$failures" = 0 ]
