#!/usr/bin/env bash
# End-to-end timings of the release program on deterministic workloads:
# wall time (best of several runs) and peak memory, printed as a table.
# Usage: bench/run_workloads.sh [build-dir]   (default build/release)
set -euo pipefail
build=${1:-build/release}
program=$build/qelmora5-hw05-genref
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

for w in sum chain tiny wide small; do "$build/genref_workload" "$w" > "$work/$w.txt"; done

# best wall seconds and the largest peak KiB over $runs runs. The wall time
# is taken around each run in nanoseconds (GNU time prints only hundredths);
# GNU time reports the peak memory.
# The command to run follows the input; the solver by default.
measure() {
    local input=$1 best="" peak=0 start stop secs kib
    shift
    [ $# -gt 0 ] || set -- "$program"
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time" "$@" < "$input" > "$work/out" 2>/dev/null || true
        stop=$(date +%s%N)
        secs=$(awk "BEGIN{printf \"%.4f\", ($stop - $start) / 1e9}")
        read -r kib < "$work/time"
        if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$best $peak"
}

# How fast the machine is right now (shared machines vary by a factor of
# two): the peak multiply-add rate, as the chain workload is judged by it.
if [ -x "$build/genref_bench" ]; then
    "$build/genref_bench" --benchmark_filter=BM_Peak 2>/dev/null | awk '/BM_Peak/ {print "peak multiply-add rate now: " $0}'
fi

printf '%-8s %12s %12s %10s %10s  %s\n' workload "input MB" "output MB" "wall s" "peak MiB" rate
for w in sum chain tiny wide; do
    read -r secs kib < <(measure "$work/$w.txt")
    in_bytes=$(stat -c %s "$work/$w.txt")
    "$program" < "$work/$w.txt" > "$work/out"
    out_bytes=$(stat -c %s "$work/out")
    case $w in
        chain) rate=$(awk "BEGIN{printf \"%.2f G multiply-adds/s\", 3 * 1024^3 / $secs / 1e9}") ;;
        wide) rate=$(awk "BEGIN{printf \"%.0f MB/s read+written\", ($in_bytes + $out_bytes) / $secs / 1e6}") ;;
        *) rate=$(awk "BEGIN{printf \"%.0f MB/s of input\", $in_bytes / $secs / 1e6}") ;;
    esac
    printf '%-8s %12.1f %12.1f %10.4f %10.1f  %s\n' "$w" "$(awk "BEGIN{print $in_bytes/1e6}")" \
        "$(awk "BEGIN{print $out_bytes/1e6}")" "$secs" "$(awk "BEGIN{print $kib/1024}")" "$rate"
done

# The wide workload without parsing or formatting: reading the input, holding
# its 3000 x 3000 four-byte values and writing as many bytes as the input has
# (the solver's output is as long) already take this long here.
read -r secs kib < <(measure "$work/wide.txt" "$build/genref_floor" $((3000 * 3000 * 4)))
in_bytes=$(stat -c %s "$work/wide.txt")
echo
printf 'floor for wide (read, hold 36 MB, write; nothing parsed or formatted): %.4f s = %.0f MB/s read+written\n' \
    "$secs" "$(awk "BEGIN{print 2 * $in_bytes / $secs / 1e6}")"

echo
echo "small mandatory-size instance, against a static C program that only reads its input"
echo "(the two run in turn, ${SMALL_RUNS:-2000} runs each):"
"$build/genref_alternate" "${SMALL_RUNS:-2000}" "$work/small.txt" "$program" "$build/genref_readall" |
    sed "s|$build/||" | tee "$work/small"
awk -F'median ' '{split($2, t, " "); m[NR] = t[1]} END {printf "ratio of medians: %.2f\n", m[1] / m[2]}' "$work/small"
