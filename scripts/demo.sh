#!/usr/bin/env bash
# The suite's main job on bundled example data: traces the example emblem into a DXF.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" normal
demo="$top/demo"
mkdir -p "$demo"
ppmtopcx -palette="$top/examples/emblem-palette.ppm" "$top/examples/emblem.ppm" > "$demo/EMBLEM.PCX" 2>/dev/null
cd "$demo"
"$top/build/normal/bin/bittrace" emblem
echo "Traced $demo/EMBLEM.PCX into $demo/emblem.dxf ($(grep -c '^TRACE' emblem.dxf) TRACE entities)."
