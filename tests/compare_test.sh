#!/usr/bin/env bash
# tools/compare, the launcher of the checker, with the options it has always
# documented: -n -o -r -d -t -h, exit status 0, 1 or 2, the saved folder.
# Usage: compare_test.sh COMPARE CHECKER REFERENCE
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The launcher takes the checker that stands beside it.
cp "$1" "$work/compare"
ln -s "$2" "$work/qelmora5-hw05-check"
compare=$work/compare
reference=$3
cd "$work" || exit 2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A correct solution: the reference under another name.
printf '#!/bin/sh\nexec "%s" "$@"\n' "$reference" > right.sh
# Wrong output: a blank at the end of every line, and a line too many.
printf '#!/bin/sh\n"%s" | sed "s/\\$/ /"\necho\n' "$reference" > blank.sh
# Wrong status: always 0, and the message on standard output.
printf '#!/bin/sh\n"%s" 2>&1\nexit 0\n' "$reference" > status.sh
# Too slow: it computes without end (the time limit counts CPU time, which a
# program that sleeps does not use).
printf '#!/bin/sh\nwhile :; do :; done\n' > slow.sh
chmod +x right.sh blank.sh status.sh slow.sh

out=$("$compare" -r "$reference" -n 40 ./right.sh); status=$?
[ "$status" = 0 ] || fail "correct program: status $status: $out"
grep -q " agree (" <<< "$out" || fail "correct program: said '$out'"

out=$("$compare" -n 20 -o ./right.sh); status=$?
[ "$status" = 0 ] || fail "correct program, optional: status $status"
grep -q "optional 20" <<< "$out" || fail "optional instances: said '$out'"
! grep -q "mandatory" <<< "$out" || fail "-o still ran mandatory instances: said '$out'"

out=$("$compare" -r "$reference" -n 40 -d saved ./blank.sh); status=$?
[ "$status" = 1 ] || fail "trailing blanks: status $status"
grep -q "saved in saved/" <<< "$out" || fail "trailing blanks: said '$out'"
for f in instance.txt original.txt expected.out expected.err expected.status actual.out actual.err actual.status; do
    [ -f "saved/$f" ] || fail "trailing blanks: saved/$f missing"
done
"$reference" < saved/instance.txt | cmp -s - saved/expected.out || fail "saved expected output is not the reference's"
grep -q "standard output:" <<< "$out" || fail "no difference shown: '$out'"

out=$("$compare" -r "$reference" -n 300 -d status-diff ./status.sh); status=$?
[ "$status" = 1 ] || fail "wrong status: status $status"
grep -q "exit status 0 instead of 100" <<< "$out" || fail "wrong status: said '$out'"

out=$("$compare" -n 3 -f mandatory -t 1 -T 0 -d slow ./slow.sh); status=$?
[ "$status" = 1 ] || fail "slow program: status $status"
grep -q "over the time limit" <<< "$out" || fail "slow program: said '$out'"

"$compare" -r "$reference" > /dev/null 2>&1; [ $? = 2 ] || fail "no program: not a usage error"
"$compare" -n many ./right.sh > /dev/null 2>&1; [ $? = 2 ] || fail "bad count: not a usage error"
"$compare" -r ./no-such-reference ./right.sh > /dev/null 2>&1; [ $? = 2 ] || fail "missing reference: not a usage error"
"$compare" ./no-such-program > /dev/null 2>&1; [ $? = 2 ] || fail "missing program: not a usage error"
"$compare" -h | grep -q "^Usage: qelmora5-hw05-check" || fail "no help"

# Without the checker beside it (nor built, nor on PATH) it says how to get one.
mkdir alone && cp "$1" alone/compare
out=$(PATH=/usr/bin:/bin alone/compare ./right.sh 2>&1); status=$?
[ "$status" = 2 ] || fail "no checker: status $status"
grep -q "cmake --workflow --preset release" <<< "$out" || fail "no checker: said '$out'"

echo "$failures failures"
[ "$failures" = 0 ]
