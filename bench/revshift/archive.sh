#!/usr/bin/env bash
# Converts a generated archive of drawings (`sample_drawings --archive`: 10,000 drawings of
# every version, 1 KB to 5 MB, about 2 GB in 100 folders) with `revshift -r -j N` for
# N = 1, 2, 4, 8 and the number of processors, and reports drawings and MB per second and the
# ratio of each to N times the rate of one worker. The same tree is also copied durably with
# the file operations of the conversion step and no conversion (bench_durable_copy, N processes):
# the disk's limit for that N; "of disk" is the conversion's rate against it.
#   bench/revshift/archive.sh [COUNT]     default 10000; needs build/normal (scripts/build.sh)
# The tree is written under ${TMPDIR:-/tmp} and removed at the end. Each run converts a fresh
# copy made of hard links (the conversion renames the drawing to its backup and writes a new
# file, so the originals are never written), starting from the page cache.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/normal/bin"
count=${1:-10000}
copier="$top/build/normal/bench/bench_durable_copy"
[ -x "$bin/revshift" ] && [ -x "$bin/sample_drawings" ] && [ -x "$copier" ] ||
    "$top/scripts/build.sh" normal >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/revshift-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bin/sample_drawings" --archive "$count" "$work/pristine" >/dev/null
bytes=$(find "$work/pristine" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
find "$work/pristine" -type f -exec cat {} + >/dev/null   # every run starts from the page cache
cores=$(nproc)
printf 'archive: %d drawings, %.0f MB; %d processors; file system %s\n' "$count" \
    "$(echo "$bytes / 1000000" | bc -l)" "$cores" "$(df -T "$work" | awk 'NR == 2 { print $2 }')"
# busy: processors kept busy on average ((user + system) / wall time); load: the machine's
# load average (1, 5, 15 minutes) before the run, other users' work included
printf '%4s %9s %11s %8s %8s %6s %10s %8s  %s\n' N seconds drawings/s MB/s ideal busy \
    disk-MB/s "of disk" load-before
base=
for n in $(printf '%s\n' 1 2 4 8 "$cores" | sort -n | uniq); do
    rm -rf "$work/run"
    cp -al "$work/pristine" "$work/run"
    sync
    /usr/bin/time -f '%e' -o "$work/time" "$copier" "$n" "$work/run" >/dev/null
    read -r copySecs <"$work/time"
    rm -rf "$work/run"
    cp -al "$work/pristine" "$work/run"
    sync
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    status=0
    (cd "$work" && /usr/bin/time -f '%e %U %S' -o "$work/time" \
        "$bin/revshift" -r -j "$n" run >"$work/out" 2>"$work/err") || status=$?
    read -r secs user sys <"$work/time"
    summary=$(tail -1 "$work/out")
    case "$summary" in
        "$count drawings: "*" 0 refused") ;;
        *) echo "revshift -j $n: unexpected summary '$summary' (status $status)" >&2; exit 1 ;;
    esac
    rate=$(echo "$count / $secs" | bc -l)
    [ -n "$base" ] || base=$rate
    printf '%4d %9.2f %11.0f %8.0f %8.2f %6.1f %10.0f %8.2f  %s\n' "$n" "$secs" "$rate" \
        "$(echo "$bytes / 1000000 / $secs" | bc -l)" "$(echo "$rate / ($n * $base)" | bc -l)" \
        "$(echo "($user + $sys) / $secs" | bc -l)" "$(echo "$bytes / 1000000 / $copySecs" | bc -l)" \
        "$(echo "$copySecs / $secs" | bc -l)" "$load"
done
echo "summary of the last run: $summary"
