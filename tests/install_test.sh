#!/usr/bin/env bash
# cmake --install lays out the program, a relative link named generate, and
# the manual page; the installed link starts the generator.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/qelmora5-hw05-genref"
test -x "$prefix/bin/qelmora5-hw05-check"
test -f "$prefix/share/man/man1/qelmora5-hw05-check.1"
test -L "$prefix/bin/generate"
[ "$(readlink "$prefix/bin/generate")" = qelmora5-hw05-genref ] || { echo "link is not relative"; exit 1; }
test -f "$prefix/share/man/man1/qelmora5-hw05-genref.1"
[ "$(readlink "$prefix/share/man/man1/generate.1")" = qelmora5-hw05-genref.1 ] || { echo "no manual page for generate"; exit 1; }
if command -v man > /dev/null; then
    MANPATH="$prefix/share/man" man -w generate | grep -q "^$prefix/share/man/man1/" || { echo "man does not find generate"; exit 1; }
fi
moved=$(mktemp -d)
mv "$prefix/bin" "$moved/bin"
"$moved/bin/generate" 2> "$moved/notice" | head -1 | grep -Eq '^[0-9]+ [0-9]+$'
grep -qx "Generate a random instance for HW05" "$moved/notice"
# The installed checker checks the installed program.
"$moved/bin/qelmora5-hw05-check" -f mandatory -n 20 -j 2 "$moved/bin/qelmora5-hw05-genref" | grep -q " agree ("
rm -rf "$moved"
echo "installed tree is complete"
