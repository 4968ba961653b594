#!/usr/bin/env bash
# BITTRACE on a large 16-colour image: wall time against cp of its own DXF output (and against
# a durable copy, cp then sync FILE, since the DXF is flushed to the disk), and peak memory at
# two image heights. Usage: bench/bittrace/run.sh [WIDTH] [HEIGHT]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
width=${1:-16000}
height=${2:-2000}
"$top/scripts/build.sh" normal >/dev/null
bin="$top/build/normal/bin/bittrace"
gen="$top/build/normal/bench/bench_pcx_generator"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

seconds() { /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null; cat "$work/t"; }

small=$((height / 10))
"$gen" "$width" "$small" small.pcx
"$gen" "$width" "$height" big.pcx
read -r _ smallKb < <(seconds "$bin" small)
read -r traceSec bigKb < <(seconds "$bin" big)
read -r cpSec _ < <(seconds cp big.dxf copy.dxf)
read -r syncSec _ < <(seconds sync copy.dxf)
size=$(stat -c %s big.dxf)
echo "image ${width}x${height}: PCX $(stat -c %s big.pcx) bytes, DXF $size bytes"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
durable=$(awk -v a="$cpSec" -v b="$syncSec" 'BEGIN { printf "%.2f", a + b }')
echo "bittrace ${traceSec}s (DXF written, flushed, renamed), cp of its DXF ${cpSec}s, ratio" \
     "$(ratio "$traceSec" "$cpSec"); cp and sync FILE ${durable}s, ratio $(ratio "$traceSec" "$durable")"
echo "peak memory: ${smallKb} KiB at height $small, ${bigKb} KiB at height $height"
