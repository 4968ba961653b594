#!/usr/bin/env bash
# Writes a Release 11 drawing of about one million mixed entities (and one ten times smaller)
# as DXF (`revshift --dxf`) and reports, measured in the same run, the wall time of the DXF
# against a durable copy of the DXF's own bytes (`cp` of the finished DXF, then `sync FILE`),
# and the peak memory of both sizes.
#   bench/revshift/dxf.sh [ENTITIES]      default 1000000; needs build/normal (scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/normal/bin"
n=${1:-1000000}
[ -x "$bin/revshift" ] && [ -x "$bin/sample_drawings" ] || "$top/scripts/build.sh" normal >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { python3 -c 'import sys, time, subprocess
t = time.perf_counter(); subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print("%.4f" % (time.perf_counter() - t))' "$@"; }

for size in "$n" "$((n / 10))"; do
    "$bin/sample_drawings" --mixed "$size" "$work/in-$size.dwg" >/dev/null
    "$bin/revshift" --dxf "$work/in-$size.dwg" >/dev/null
    peak=$(/usr/bin/time -f "%M" "$bin/revshift" --dxf "$work/in-$size.dwg" 2>&1 >/dev/null | tail -1)
    echo "$size entities: drawing $(stat -c %s "$work/in-$size.dwg") bytes, DXF $(stat -c %s "$work/in-$size.dxf") bytes, peak memory $peak KB"
done
big="$work/in-$n.dwg"
: >"$work/dxf" && : >"$work/cp"
for _ in 1 2 3 4 5; do
    rm -f "$work/copy.dxf"; sync
    a=$(seconds cp "$work/in-$n.dxf" "$work/copy.dxf"); b=$(seconds sync "$work/copy.dxf")
    echo "$a $b" | awk '{ printf "%.4f\n", $1 + $2 }' >>"$work/cp"
    sync
    seconds "$bin/revshift" --dxf "$big" >>"$work/dxf"
done
d=$(median <"$work/dxf"); c=$(median <"$work/cp")
echo "revshift --dxf $n entities: $d s (median of 5); durable copy of the DXF: $c s; ratio $(echo "$d $c" | awk '{ printf "%.2f", $1 / $2 }')"
