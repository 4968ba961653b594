#!/usr/bin/env bash
# build.sh [normal|asan|programs]: installs what is missing, configures and builds.
#   normal    build/normal, RelWithDebInfo, with the tests and benchmarks
#   asan      build/asan, Debug with AddressSanitizer and UBSan, with the tests
#   programs  only what building the programs needs is installed; a new build/normal is
#             configured without tests and benchmarks (one made before is built as it is)
# JOBS=N: parallel build jobs (default: the number of processors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
case "$kind" in
  normal)   dir=normal lists=() flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON) ;;
  asan)     dir=asan lists=() flags=(-DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DBUILD_TESTING=ON) ;;
  programs) dir=normal lists=(build) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF) ;;
  *) echo "build.sh: unknown build kind '$kind' (normal, asan or programs)" >&2; exit 2 ;;
esac
"$top/scripts/install-deps.sh" "${lists[@]}"
build=$top/build/$dir
# SUITE_SAMPLES_DIR=DIR: the folder of real sample drawings the tests read.
if [ -n "${SUITE_SAMPLES_DIR:-}" ]; then flags+=(-DSUITE_SAMPLES_DIR="$SUITE_SAMPLES_DIR"); fi
if [ "$kind" != programs ] || [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja "${flags[@]}" > /dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}"
