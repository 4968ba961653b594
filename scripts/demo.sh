#!/usr/bin/env bash
# The suite's main job on example data: REVSHIFT converts a scratch folder of example drawings
# of every version it reads (Release 11, 10, 9, 2.6 and 2.5) to Release 10, in place. On a
# terminal of at least 80 x 25 the full-screen revshift starts in the folder (tag with Space,
# convert with Enter, quit with Esc); otherwise (CI, a pipe) `revshift *.dwg` converts them all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" programs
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

on_terminal() {
    [ -t 0 ] && [ -t 1 ] || return 1
    local rows columns
    read -r rows columns < <(stty size 2>/dev/null) || return 1
    [ "${columns:-0}" -ge 80 ] && [ "${rows:-0}" -ge 25 ]
}

status=0
if on_terminal; then
    echo "revshift (full screen; Space tags, Enter converts, F1 help, Esc quits)"
    sleep 1
    "$bin/revshift" || status=$?
    # The full-screen program ends with 1 after a normal run.
    [ "$status" -eq 1 ] && status=0
else
    echo "revshift *.dwg"
    "$bin/revshift" *.dwg || status=$?
fi
echo
echo "Afterwards (each converted drawing keeps its date; the original is NAME.BAK):"
for f in *.dwg; do
    b="${f%.*}.BAK"
    if [ -f "$b" ]; then
        printf '  %-14s %s  %6d bytes   %-14s %s  %6d bytes\n' "$f" "$(version "$f")" \
            "$(stat -c %s "$f")" "$b" "$(version "$b")" "$(stat -c %s "$b")"
    elif [ "$(version "$f")" = AC1006 ]; then
        printf '  %-14s %s  %6d bytes   (no backup: already Release 10)\n' "$f" \
            "$(version "$f")" "$(stat -c %s "$f")"
    else
        printf '  %-14s %s  %6d bytes   (not converted)\n' "$f" "$(version "$f")" \
            "$(stat -c %s "$f")"
    fi
done
echo
echo "Layers named with \"|\" (XREF|DOORS) are gone, their entities moved to layer 0;"
echo "extended data, handles inside blocks and the paper-space viewport are dropped."
exit "$status"
