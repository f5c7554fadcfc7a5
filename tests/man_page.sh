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
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in "${sections[@]}"; do
    grep -q "^$section" <<< "$text" || { echo "section $section missing"; exit 1; }
done
echo "renders cleanly: $(wc -l <<< "$text") lines"
