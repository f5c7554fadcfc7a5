#!/usr/bin/env bash
# End-to-end timings of the release program on deterministic workloads:
# wall time (best of several runs) and peak memory, printed as a table.
#
# Usage: bench/run_workloads.sh [build-dir]   (default build/release)
#        bench/run_workloads.sh --compare OLD-PROGRAM [NEW-PROGRAM]
#
# The table's runs write their output to /dev/null; extra rows show sum and
# wide with the output going through a pipe (to cat) and into a file in
# $OUT_DIR (default the build directory, which is on disk where /tmp may be
# in memory). RUNS runs each (default 5).
#
# Both forms start with the number scan and the multiply kernel that the
# build in the build directory takes on this processor (genref_paths).
#
# --compare runs OLD-PROGRAM and NEW-PROGRAM (default the build's program) in
# turn on each workload, round by round with genref_alternate, and prints the
# shortest and median times of each and the median of the per-round ratio
# old/new (above 1: the new one is faster). RUNS rounds for the large
# workloads (default 11), SMALL_RUNS for the small one (default 2000). The
# build directory for the tools is $BUILD (default build/release). OLD-PROGRAM
# may be any program that evaluates the same expressions, such as another
# implementation to measure against.
#
# The workloads (genref_workload): sum, chain, tiny, wide and small have the
# generator's values, -50 to 49; fullsum (8 matrices 1000 x 1000 added and
# subtracted) and fullecho (one 3000 x 3000 read and written) have values from
# the whole 32-bit range. WORKLOADS chooses some of them (default all), in
# both forms.
set -euo pipefail

workloads=${WORKLOADS:-sum chain tiny wide small fullsum fullecho}

compare=""
if [ "${1:-}" = "--compare" ]; then
    [ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: $0 --compare OLD-PROGRAM [NEW-PROGRAM]" >&2; exit 2; }
    build=${BUILD:-build/release}
    compare=1
    old=$2
    new=${3:-$build/qelmora5-hw05-genref}
else
    build=${1:-build/release}
fi
program=$build/qelmora5-hw05-genref
work=$(mktemp -d)
out_dir=${OUT_DIR:-$build}
out_file=""
trap 'rm -rf "$work"; [ -z "$out_file" ] || rm -f "$out_file"' EXIT

for w in $workloads; do "$build/genref_workload" "$w" > "$work/$w.txt"; done

# Which code paths ran: the figures of a block scan and of the SSSE3 windows
# are not comparable.
echo "code paths on this processor ($build):"
"$build/genref_paths" | sed 's/^/  /'

if [ -n "$compare" ]; then
    for p in "$old" "$new"; do
        [ -x "$p" ] || { echo "$0: $p is not an executable program" >&2; exit 2; }
    done
    echo "old: $old"
    echo "new: $new"
    echo "(run in turn, round by round, output to /dev/null; ratio above 1: new is faster)"
    printf '%-8s %7s %14s %13s %14s %13s  %-28s %s\n' workload rounds "old short ms" "old median ms" \
        "new short ms" "new median ms" "old/new per round: median" output
    for w in $workloads; do
        if [ "$w" = small ]; then rounds=${SMALL_RUNS:-2000}; else rounds=${RUNS:-11}; fi
        # Whether the two agree on this input; a speed-up that changes the
        # output is no speed-up.
        "$old" < "$work/$w.txt" > "$work/old.out" 2>/dev/null || true
        "$new" < "$work/$w.txt" > "$work/new.out" 2>/dev/null || true
        if cmp -s "$work/old.out" "$work/new.out"; then same=same; else same=DIFFERS; fi
        "$build/genref_alternate" "$rounds" "$work/$w.txt" "$old" "$new" > "$work/alternate"
        # Lines 1 and 2: "PROGRAM: shortest S ms, median M ms"; line 3: the ratio.
        read -r os om < <(sed -n '1s/.*shortest \([0-9.]*\) ms, median \([0-9.]*\) ms$/\1 \2/p' "$work/alternate")
        read -r ns nm < <(sed -n '2s/.*shortest \([0-9.]*\) ms, median \([0-9.]*\) ms$/\1 \2/p' "$work/alternate")
        ratio=$(sed -n '3s/^per-round ratio first\/second: median \(.*\) over .*$/\1/p' "$work/alternate")
        printf '%-8s %7d %14.3f %13.3f %14.3f %13.3f  %-28s %s\n' "$w" "$rounds" "$os" "$om" "$ns" "$nm" "$ratio" "$same"
    done
    exit 0
fi

runs=${RUNS:-5}
out_file=$(mktemp "$out_dir/workload-out.XXXXXX")

# best wall seconds and the largest peak KiB over $runs runs. The wall time
# is taken around each run in nanoseconds (GNU time prints only hundredths);
# GNU time reports the peak memory (of the program, not of the pipe's reader).
# Where the output goes is $sink: null (the default), pipe or file.
# The command to run follows the input; the solver by default.
sink=null
measure() {
    local input=$1 best="" peak=0 start stop secs kib
    shift
    [ $# -gt 0 ] || set -- "$program"
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        case $sink in
            null) /usr/bin/time -f "%M" -o "$work/time" "$@" < "$input" > /dev/null 2>/dev/null || true ;;
            pipe) { /usr/bin/time -f "%M" -o "$work/time" "$@" < "$input" 2>/dev/null || true; } | cat > /dev/null ;;
            file) /usr/bin/time -f "%M" -o "$work/time" "$@" < "$input" > "$out_file" 2>/dev/null || true ;;
        esac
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

fs=$(df --output=fstype "$out_dir" 2>/dev/null | tail -n 1 || stat -f -c %T "$out_dir")
echo "output to /dev/null; |pipe: through a pipe to cat; >file: into a file in $out_dir ($fs)"
printf '%-10s %12s %12s %10s %10s  %s\n' workload "input MB" "output MB" "wall s" "peak MiB" rate
for row in sum chain tiny wide fullsum fullecho sum:pipe sum:file wide:pipe wide:file; do
    w=${row%%:*}
    [ -f "$work/$w.txt" ] || continue
    case $row in
        *:pipe) sink=pipe label="$w|pipe" ;;
        *:file) sink=file label="$w>file" ;;
        *) sink=null label=$w ;;
    esac
    read -r secs kib < <(measure "$work/$w.txt")
    in_bytes=$(stat -c %s "$work/$w.txt")
    "$program" < "$work/$w.txt" > "$work/out"
    out_bytes=$(stat -c %s "$work/out")
    case $w in
        chain) rate=$(awk "BEGIN{printf \"%.2f G multiply-adds/s\", 3 * 1024^3 / $secs / 1e9}") ;;
        wide | fullecho) rate=$(awk "BEGIN{printf \"%.0f MB/s read+written\", ($in_bytes + $out_bytes) / $secs / 1e6}") ;;
        *) rate=$(awk "BEGIN{printf \"%.0f MB/s of input\", $in_bytes / $secs / 1e6}") ;;
    esac
    printf '%-10s %12.1f %12.1f %10.4f %10.1f  %s\n' "$label" "$(awk "BEGIN{print $in_bytes/1e6}")" \
        "$(awk "BEGIN{print $out_bytes/1e6}")" "$secs" "$(awk "BEGIN{print $kib/1024}")" "$rate"
done

# The wide and fullecho workloads without parsing or formatting: reading the
# input, holding its 3000 x 3000 four-byte values and writing as many bytes
# as the input has (the solver's output is as long) already take this long
# here; the output goes where the table's does. Once with the pages malloc
# gives, once with huge pages (as the solver's arrays get them), which shows
# what mapping 4 KiB pages one by one costs.
array_bytes=$((3000 * 3000 * 4))
sink=null
thp=$(sed -n 's/.*\[\(.*\)\].*/\1/p' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || true)
for w in wide fullecho; do
    [ -f "$work/$w.txt" ] || continue
    in_bytes=$(stat -c %s "$work/$w.txt")
    echo
    read -r secs kib < <(measure "$work/$w.txt" "$build/genref_floor" "$array_bytes")
    printf 'floor for %s (read, hold 36 MB, write; nothing parsed or formatted): %.4f s = %.0f MB/s read+written\n' \
        "$w" "$secs" "$(awk "BEGIN{print 2 * $in_bytes / $secs / 1e6}")"
    if "$build/genref_floor" "$array_bytes" huge < "$work/$w.txt" > /dev/null 2>&1; then
        read -r secs kib < <(measure "$work/$w.txt" "$build/genref_floor" "$array_bytes" huge)
        printf 'floor for %s, the array in huge pages (transparent huge pages: %s): %.4f s = %.0f MB/s read+written\n' \
            "$w" "${thp:-?}" "$secs" "$(awk "BEGIN{print 2 * $in_bytes / $secs / 1e6}")"
    else
        echo "floor for $w, the array in huge pages: not available here"
    fi
done

[ -f "$work/small.txt" ] || exit 0
echo
echo "small mandatory-size instance, against a static C program that only reads its input"
echo "(the two run in turn, ${SMALL_RUNS:-2000} runs each):"
"$build/genref_alternate" "${SMALL_RUNS:-2000}" "$work/small.txt" "$program" "$build/genref_readall" |
    sed "s|$build/||" | tee "$work/small"
awk -F'median ' 'NR <= 2 {split($2, t, " "); m[NR] = t[1]} END {printf "ratio of medians: %.2f\n", m[1] / m[2]}' "$work/small"
