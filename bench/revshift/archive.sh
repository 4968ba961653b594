#!/usr/bin/env bash
# `revshift -r` over a generated archive against a durable copy of the same tree (`cp -a`, then
# `sync -f`), on the disk and on tmpfs: best of three runs of each, for 1, 2 and 4 workers and
# the default (one per processor), with the peak memory of the largest process of each run.
#   bench/revshift/archive.sh [COUNT]     default 3000 (`sample_drawings --archive`: every
#                                         version, 1 KB to 5 MB, about 600 MB)
# The disk tree is written under $BENCH_DISK (default /var/tmp; it must not be tmpfs), the
# tmpfs one under $BENCH_TMPFS (default /dev/shm; skipped when absent). Each conversion runs on
# a fresh copy made of hard links (the conversion never writes an original: it becomes the
# backup), from the page cache, after a sync; only the conversion or the copy is timed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/normal/bin"
count=${1:-3000}
[ -x "$bin/revshift" ] && [ -x "$bin/sample_drawings" ] || "$top/scripts/build.sh" normal >/dev/null
cores=$(nproc)

# "seconds peak-KB" of the command: wall time to the microsecond, and the peak resident set
# size of the largest process among it and those it waited for (GNU time's %M)
timed() {
    local peakFile
    peakFile=$(mktemp)
    python3 - /usr/bin/time -f %M -o "$peakFile" "$@" <<'PY'
import os, subprocess, sys, time
t = time.perf_counter()
status = subprocess.call(sys.argv[1:])
wall = time.perf_counter() - t
if status != 0:
    sys.exit("%s failed" % sys.argv[6])
print("%.4f" % wall, end=" ")
PY
    tail -1 "$peakFile"
    rm -f "$peakFile"
}
best() { sort -n | head -1; }

bench() {   # the folder for the trees
    local work copy secs peak n summary
    work=$(mktemp -d "$1/revshift-archive.XXXXXX")
    trap 'rm -rf "$work"' RETURN
    "$bin/sample_drawings" --archive "$count" "$work/pristine" >/dev/null
    local bytes
    bytes=$(find "$work/pristine" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    find "$work/pristine" -type f -exec cat {} + >/dev/null
    printf '\n%d drawings, %.0f MB; file system %s; %d processors; load before: %s\n' "$count" \
        "$(echo "$bytes / 1000000" | bc -l)" "$(df -T "$work" | awk 'NR == 2 { print $2 }')" \
        "$cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
    : >"$work/copy"
    for _ in 1 2 3; do
        rm -rf "$work/copied"
        sync
        timed sh -c 'cp -a "$1" "$2" && sync -f "$2"' sh "$work/pristine" "$work/copied" \
            >>"$work/copy"
    done
    rm -rf "$work/copied"
    copy=$(cut -d' ' -f1 "$work/copy" | best)
    printf 'durable copy (cp -a, sync -f): %.3f s, %.0f MB/s (best of 3)\n' "$copy" \
        "$(echo "$bytes / 1000000 / $copy" | bc -l)"
    printf '%8s %9s %11s %8s %10s %9s\n' workers seconds drawings/s MB/s "x copy" "peak MB"
    for n in 1 2 4 "$cores"; do
        : >"$work/conv"
        for _ in 1 2 3; do
            rm -rf "$work/run"
            cp -al "$work/pristine" "$work/run"
            sync
            (cd "$work" && timed sh -c 'exec "$1" -r -j "$2" run >out 2>err' sh \
                "$bin/revshift" "$n") >>"$work/conv"
            summary=$(tail -1 "$work/out")
            case "$summary" in
                "$count drawings: "*" 0 refused") ;;
                *) echo "revshift -j $n: unexpected summary '$summary'" >&2; exit 1 ;;
            esac
        done
        read -r secs peak < <(sort -n "$work/conv" | head -1)
        printf '%8s %9.3f %11.0f %8.0f %10.2f %9.1f\n' \
            "$n$([ "$n" = "$cores" ] && echo ' (def)' || true)" "$secs" \
            "$(echo "$count / $secs" | bc -l)" "$(echo "$bytes / 1000000 / $secs" | bc -l)" \
            "$(echo "$secs / $copy" | bc -l)" "$(echo "$peak / 1024" | bc -l)"
    done
    echo "summary of the last run: $summary"
}

disk=${BENCH_DISK:-/var/tmp}
if [ "$(df -T "$disk" | awk 'NR == 2 { print $2 }')" = tmpfs ]; then
    echo "archive.sh: $disk is tmpfs; set BENCH_DISK to a folder on the disk" >&2
    exit 2
fi
bench "$disk"
tmpfs=${BENCH_TMPFS:-/dev/shm}
if [ -d "$tmpfs" ] && [ "$(df -T "$tmpfs" | awk 'NR == 2 { print $2 }')" = tmpfs ]; then
    bench "$tmpfs"
fi
