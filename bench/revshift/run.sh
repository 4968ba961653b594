#!/usr/bin/env bash
# Converts a Release 11 drawing of about one million mixed entities (and one ten times
# smaller) and reports the wall time against `cp` of the same file, measured in the same run,
# and the peak memory of both conversions.
#   bench/revshift/run.sh [ENTITIES]      default 1000000; needs build/normal (scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/normal/bin"
n=${1:-1000000}
[ -x "$bin/revshift" ] && [ -x "$bin/sample_drawings" ] || "$top/scripts/build.sh" normal >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }
# peak resident set size in KB of one conversion of a fresh copy of $1
peak() {
    cp "$1" "$work/peak.dwg"
    /usr/bin/time -f "%M" "$bin/revshift" "$work/peak.dwg" 2>&1 >/dev/null | tail -1
}

for size in "$n" "$((n / 10))"; do
    "$bin/sample_drawings" --mixed "$size" "$work/in-$size.dwg"
done
big="$work/in-$n.dwg"
small="$work/in-$((n / 10)).dwg"
cat "$big" >/dev/null                       # both runs start from the page cache

rounds=5
cp_total=0 conv_total=0
for _ in $(seq $rounds); do
    rm -f "$work/copy.dwg" "$work/conv.dwg" "$work/conv.BAK"
    t0=$(seconds); cp "$big" "$work/copy.dwg"; t1=$(seconds)
    cp_total=$(echo "$cp_total + $t1 - $t0" | bc -l)
    cp "$big" "$work/conv.dwg"
    t0=$(seconds); "$bin/revshift" "$work/conv.dwg" >/dev/null; t1=$(seconds)
    conv_total=$(echo "$conv_total + $t1 - $t0" | bc -l)
done
bytes=$(stat -c %s "$big")
printf 'drawing: %d entities, %d bytes (Release 11)\n' "$n" "$bytes"
printf 'cp:        %.3f s per copy (mean of %d)\n' "$(echo "$cp_total / $rounds" | bc -l)" $rounds
printf 'revshift:  %.3f s per conversion (mean of %d)\n' "$(echo "$conv_total / $rounds" | bc -l)" $rounds
printf 'ratio:     %.1f x cp\n' "$(echo "$conv_total / $cp_total" | bc -l)"
printf 'peak memory: %s KB at %d entities, %s KB at %d entities\n' \
    "$(peak "$big")" "$n" "$(peak "$small")" "$((n / 10))"
