#!/usr/bin/env bash
# The suite's main job on example data: REVSHIFT converts a scratch folder of example drawings
# of every version it reads (Release 11, 10, 9, 2.6 and 2.5) to Release 10, in place.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" normal
bin="$top/build/normal/bin"
demo="$top/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$bin/sample_drawings" "$demo" >/dev/null
cd "$demo"
version() { head -c 6 "$1"; }
echo "Example drawings in $demo:"
for f in *.dwg; do printf '  %-14s %s  %6d bytes\n' "$f" "$(version "$f")" "$(stat -c %s "$f")"; done
echo
echo "revshift *.dwg"
status=0
"$bin/revshift" *.dwg || status=$?
echo
echo "Afterwards (each converted drawing keeps its old date; the original is NAME.BAK):"
for f in *.dwg; do
    b="${f%.*}.BAK"
    if [ -f "$b" ]; then
        printf '  %-14s %s  %6d bytes   %-14s %s  %6d bytes\n' "$f" "$(version "$f")" \
            "$(stat -c %s "$f")" "$b" "$(version "$b")" "$(stat -c %s "$b")"
    else
        printf '  %-14s %s  %6d bytes   (no backup: already Release 10)\n' "$f" \
            "$(version "$f")" "$(stat -c %s "$f")"
    fi
done
echo
echo "Layers named with \"|\" (XREF|DOORS) are gone, their entities moved to layer 0;"
echo "extended data, handles inside blocks and the paper-space viewport are dropped."
exit "$status"
