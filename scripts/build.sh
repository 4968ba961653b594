#!/usr/bin/env bash
# build.sh [normal|asan]: installs what is missing, configures and builds into build/<kind>.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
"$top/scripts/install-deps.sh"
case "$kind" in
  normal) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   flags=(-DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON) ;;
  *) echo "build.sh: unknown build kind '$kind' (normal or asan)" >&2; exit 2 ;;
esac
# SUITE_SAMPLES_DIR=DIR: the folder of real sample drawings the tests read.
if [ -n "${SUITE_SAMPLES_DIR:-}" ]; then flags+=(-DSUITE_SAMPLES_DIR="$SUITE_SAMPLES_DIR"); fi
cmake -S "$top" -B "$top/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$top/build/$kind" -j "$(nproc)"
