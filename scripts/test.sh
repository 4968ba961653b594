#!/usr/bin/env bash
# Runs the whole test suite twice: normal build, then AddressSanitizer + UBSan build; then every
# fuzz target briefly (10 seconds each) from its corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
for kind in normal asan; do
  echo "== $kind build"
  "$top/scripts/build.sh" "$kind"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$top/build/$kind" --output-on-failure -j "$(nproc)"
done
echo "== fuzz targets"
"$top/scripts/fuzz.sh" 10
