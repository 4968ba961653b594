#!/usr/bin/env bash
# Converts a Release 11 drawing of about one million mixed entities (and one ten times
# smaller) and reports, measured in the same run, the wall time and the CPU time (user +
# system) of the conversion against those of a durable copy of the same file (`cp`, then
# `sync FILE`), and the peak memory of both conversions.
#   bench/revshift/run.sh [ENTITIES]      default 1000000; needs build/normal (scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/normal/bin"
n=${1:-1000000}
[ -x "$bin/revshift" ] && [ -x "$bin/sample_drawings" ] || "$top/scripts/build.sh" normal >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# peak resident set size in KB of one conversion of a fresh copy of $1
peak() {
    cp "$1" "$work/peak.dwg"
    rm -f "$work/peak.BAK"
    /usr/bin/time -f "%M" "$bin/revshift" "$work/peak.dwg" 2>&1 >/dev/null | tail -1
}
# "wall cpu" seconds of the command (cpu: user + system), to the microsecond
timed() {
    python3 - "$@" <<'PY' 3>&1 >/dev/null
import os, resource, sys, time
def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
c, t = cpu(), time.perf_counter()
os.spawnvp(os.P_WAIT, sys.argv[1], sys.argv[1:])
os.write(3, b"%.4f %.4f\n" % (time.perf_counter() - t, cpu() - c))
PY
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for size in "$n" "$((n / 10))"; do
    "$bin/sample_drawings" --mixed "$size" "$work/in-$size.dwg"
done
big="$work/in-$n.dwg"
small="$work/in-$((n / 10)).dwg"
cat "$big" >/dev/null                       # every run starts from the page cache

rounds=5
: >"$work/cp" && : >"$work/conv"
for _ in $(seq $rounds); do
    rm -f "$work/copy.dwg" "$work/conv.dwg" "$work/conv.BAK"
    sync
    read -r cw cc < <(timed cp "$big" "$work/copy.dwg")
    read -r sw sc < <(timed sync "$work/copy.dwg")
    echo "$cw $sw $cc $sc" | awk '{ printf "%.4f %.4f %.4f\n", $1 + $2, $3 + $4, $1 }' >>"$work/cp"
    cp "$big" "$work/conv.dwg"
    sync
    timed "$bin/revshift" "$work/conv.dwg" >>"$work/conv"
done
bytes=$(stat -c %s "$big")
copyWall=$(cut -d' ' -f1 "$work/cp" | median)
copyCpu=$(cut -d' ' -f2 "$work/cp" | median)
cpWall=$(cut -d' ' -f3 "$work/cp" | median)
convWall=$(cut -d' ' -f1 "$work/conv" | median)
convCpu=$(cut -d' ' -f2 "$work/conv" | median)
ratio() { echo "$1 $2" | awk '{ printf "%.2f", ($2 > 0 ? $1 / $2 : 0) }'; }
printf 'drawing: %d entities, %d bytes (Release 11); load before: %s\n' "$n" "$bytes" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'durable copy (cp, sync FILE): %.3f s wall, %.3f s cpu (cp alone %.3f s); median of %d\n' \
    "$copyWall" "$copyCpu" "$cpWall" $rounds
printf 'revshift (written, flushed, renamed): %.3f s wall, %.3f s cpu; median of %d\n' \
    "$convWall" "$convCpu" $rounds
printf 'ratio: %s x the durable copy in wall time (aim 2), %s x in cpu time (aim 3)\n' \
    "$(ratio "$convWall" "$copyWall")" "$(ratio "$convCpu" "$copyCpu")"
printf 'peak memory: %s KB at %d entities, %s KB at %d entities\n' \
    "$(peak "$big")" "$n" "$(peak "$small")" "$((n / 10))"
