#!/usr/bin/env bash
# Runs the whole test suite twice: normal build, then AddressSanitizer + UBSan build; then every
# fuzz target briefly (10 seconds each) from its corpus. Each build ends with the tests that
# skipped and why (the first line of each skip message).
# SUITE_SAMPLES_DIR=DIR gives the folder of real sample drawings (default ../shared/samples);
# the tests that need it skip without it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

for kind in normal asan; do
  echo "== $kind build"
  "$top/scripts/build.sh" "$kind"
  report=$top/build/$kind/Testing/junit.xml
  rm -f "$report"
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$top/build/$kind" --output-on-failure -j "${JOBS:-$(nproc)}" \
          --output-junit "$report" || status=$?
  [ -f "$report" ] && "$top/scripts/skipped-tests.sh" "$report"
  [ "$status" -eq 0 ] || exit "$status"
done
echo "== fuzz targets"
"$top/scripts/fuzz.sh" 10
