#!/usr/bin/env bash
# Black-box tests of tools/compare with a correct and with wrong programs.
# Usage: compare_test.sh COMPARE REFERENCE
set -u
compare=$1
reference=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A correct solution: the reference under another name.
printf '#!/bin/sh\nexec "%s" "$@"\n' "$reference" > right.sh
# Wrong output: a blank at the end of every line, and a line too many (so
# that even a rejected instance, which has no output, differs).
printf '#!/bin/sh\n"%s" | sed "s/\\$/ /"\necho\n' "$reference" > blank.sh
# Wrong status: always 0, and the message on standard output.
printf '#!/bin/sh\n"%s" 2>&1\nexit 0\n' "$reference" > status.sh
# Too slow.
printf '#!/bin/sh\nsleep 5\n' > slow.sh
chmod +x right.sh blank.sh status.sh slow.sh

out=$("$compare" -r "$reference" -n 40 ./right.sh); status=$?
[ "$status" = 0 ] || fail "correct program: status $status"
[ "$out" = "All 40 instances agree." ] || fail "correct program: said '$out'"

out=$("$compare" -r "$reference" -n 20 -o ./right.sh); status=$?
[ "$status" = 0 ] || fail "correct program, optional: status $status"

out=$("$compare" -r "$reference" -n 40 -d saved ./blank.sh); status=$?
[ "$status" = 1 ] || fail "trailing blanks: status $status"
echo "$out" | grep -q "^Instance 1 of 40 differs; saved in saved/" || fail "trailing blanks: said '$out'"
for f in instance.txt expected.out expected.err actual.out actual.err expected.status actual.status; do
    [ -f "saved/$f" ] || fail "trailing blanks: saved/$f missing"
done
"$reference" < saved/instance.txt | cmp -s - saved/expected.out || fail "saved expected output is not the reference's"
echo "$out" | grep -q "standard output (- expected, + yours)" || fail "no diff shown"

out=$("$compare" -r "$reference" -n 300 -d status-diff ./status.sh); status=$?
[ "$status" = 1 ] || fail "wrong status: status $status"
echo "$out" | grep -q "exit status: expected 100, got 0" || fail "wrong status: said '$out'"

out=$("$compare" -r "$reference" -n 3 -t 1 -d slow ./slow.sh); status=$?
[ "$status" = 1 ] || fail "slow program: status $status"
echo "$out" | grep -q "ran longer than 1 s" || fail "slow program: said '$out'"

"$compare" -r "$reference" > /dev/null 2>&1; [ $? = 2 ] || fail "no program: not a usage error"
"$compare" -r "$reference" -n many ./right.sh > /dev/null 2>&1; [ $? = 2 ] || fail "bad count: not a usage error"
"$compare" -r ./no-such-reference ./right.sh > /dev/null 2>&1; [ $? = 2 ] || fail "missing reference: not a usage error"
"$compare" -r "$reference" ./no-such-program > /dev/null 2>&1; [ $? = 2 ] || fail "missing program: not a usage error"
"$compare" -h | grep -q "^Usage: compare" || fail "no help"

echo "$failures failures"
[ "$failures" = 0 ]
