#!/usr/bin/env bash
# A manual page renders without a single warning and holds its sections.
# Usage: man_page.sh PAGE [SECTION...]   (default: the program's sections)
set -euo pipefail
page=$1
shift
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "INPUT FORMAT" "EXIT STATUS" EXAMPLES NOTES)
# The check needs man-db's man, whose --warnings passes groff's warnings on
# (macOS has another man).
if ! man --help 2>&1 | grep -q -- --warnings; then
    echo "this man has no --warnings; skipped"
    exit 77
fi
warnings=$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "warnings while rendering $page:"
    echo "$warnings"
    exit 1
fi
# What neither groff nor mandoc warns of: the macros that alternate fonts
# (.BR, .IR, ...) join their arguments with no space between them, so that
# ".BR \-A . A statically linked" renders as "-A.Astaticallylinked": two
# words in a row, or a stop on its own and a word after it, run together.
lint=$(awk '
function split_args(s, a,    n, i, c, q, cur, started) {
    n = 0; q = 0; cur = ""; started = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\"") { q = !q; started = 1; continue }
        if (!q && (c == " " || c == "\t")) {
            if (started) { a[++n] = cur; cur = ""; started = 0 }
            continue
        }
        cur = cur c; started = 1
    }
    if (started) a[++n] = cur
    return n
}
/^\.(BR|RB|BI|IB|IR|RI)[ \t]/ {
    n = split_args(substr($0, 4), arg)
    # An escape stands for one character, neither a letter nor a digit.
    for (k = 1; k <= n; k++) {
        gsub(/\\\(../, "#", arg[k]); gsub(/\\\[[^]]*\]/, "#", arg[k]); gsub(/\\./, "#", arg[k])
    }
    for (k = 1; k < n; k++) {
        if (arg[k] ~ /[A-Za-z0-9]$/ && arg[k + 1] ~ /^[A-Za-z0-9]/ || arg[k] ~ /^[.,;:]$/ && arg[k + 1] ~ /^[A-Za-z]/) {
            printf "line %d: two arguments run together: %s\n", FNR, $0
            break
        }
    }
}' "$page")
if [ -n "$lint" ]; then
    echo "$lint"
    exit 1
fi
# mandoc's own lint, where it is installed (CI installs it).
if command -v mandoc >/dev/null 2>&1 && ! mandoc -T lint -W warning "$page"; then
    echo "mandoc -T lint finds warnings in $page"
    exit 1
fi
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in "${sections[@]}"; do
    grep -q "^$section" <<< "$text" || { echo "section $section missing"; exit 1; }
done
echo "renders cleanly: $(wc -l <<< "$text") lines"
