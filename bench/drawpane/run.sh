#!/usr/bin/env bash
# DRAWPANE on large DXF files: time from reading to the recorded metafile (drawpane --export
# OUT.wmf) against dxflib parsing the same file, and peak memory at two sizes; then the whole
# drawing of a mixed DXF file (lines, arcs, texts, inserts in equal numbers) read into its
# picture (bench_whole_read) against dxflib, the redraw of that picture, and peak memory; the
# viewer's window on it (bench_whole_window: the new view after a wheel notch, at once and
# sharp); and each file of a corpus written with ezdxf (corpus.py) exported whole to PNG, against
# ezdxf's own drawing add-on (matplotlib) on the same file.
# Usage: bench/drawpane/run.sh [LINES] [POLYLINES] [VERTICES] [MIXED]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
lines=${1:-1000000}
polylines=${2:-1000}
vertices=${3:-1000}
mixed=${4:-1000000}
"$top/scripts/build.sh" normal >/dev/null
bin="$top/build/normal/bin/drawpane"
gen="$top/build/normal/bench/bench_dxf_generator"
dxflib="$top/build/normal/bench/bench_dxflib_parse"
whole="$top/build/normal/bench/bench_whole_read"
window="$top/build/normal/bench/bench_whole_window"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

measure() { /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null; cat "$work/t"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.1f", (a > 0 ? b / a : 0)}'; }

report() {  # name file
    read -r ours oursKb < <(measure "$bin" --export "$1.wmf" "$2")
    read -r theirs _ < <(measure "$dxflib" "$2")
    read -r cpSec _ < <(measure cp "$2" copy.dxf)
    echo "$1: DXF $(stat -c %s "$2") bytes, metafile $(stat -c %s "$1.wmf") bytes"
    echo "  drawpane --export ${ours}s, dxflib parse ${theirs}s: $(ratio "$ours" "$theirs")x faster; cp ${cpSec}s"
    echo "  drawpane peak memory ${oursKb} KiB"
}

small=$((lines / 10))
"$gen" lines "$small" small.dxf
"$gen" lines "$lines" lines.dxf
"$gen" polylines "$polylines" "$vertices" polylines.dxf
report "lines-$small" small.dxf
report "lines-$lines" lines.dxf
report "polylines-${polylines}x$vertices" polylines.dxf

reportWhole() {  # name file
    read -r ours oursKb < <(measure "$whole" "$2")
    read -r theirs _ < <(measure "$dxflib" "$2")
    echo "$1: DXF $(stat -c %s "$2") bytes; $("$whole" "$2")"
    echo "  whole drawing read to its picture ${ours}s, dxflib parse ${theirs}s: $(ratio "$ours" "$theirs")x faster"
    echo "  peak memory ${oursKb} KiB"
}

smallMixed=$((mixed / 10))
"$gen" mixed "$smallMixed" small-mixed.dxf
"$gen" mixed "$mixed" mixed.dxf
reportWhole "mixed-$smallMixed" small-mixed.dxf
reportWhole "mixed-$mixed" mixed.dxf
"$whole" --redraw mixed.dxf 2>/dev/null | tail -1
"$window" mixed.dxf 2>/dev/null

# The corpus: read to picture, DRAWPANE against ezdxf's drawing add-on.
mkdir corpus
/usr/bin/python3 "$top/bench/drawpane/corpus.py" corpus >/dev/null
for f in corpus/*.dxf; do
    read -r ours _ < <(measure "$bin" --export ours.png "$f" --whole)
    read -r theirs _ < <(measure /usr/bin/python3 -m ezdxf draw -o theirs.png "$f")
    echo "$(basename "$f"): drawpane --export --whole ${ours}s, ezdxf draw ${theirs}s: $(ratio "$ours" "$theirs")x faster"
done
