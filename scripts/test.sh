#!/usr/bin/env bash
# Runs the whole test suite twice: normal build, then AddressSanitizer + UBSan build; then every
# fuzz target briefly (10 seconds each) from its corpus.
# SUITE_SAMPLES_DIR=DIR gives the folder of real sample drawings (default ../shared/samples);
# the tests that need it skip without it, and their number is shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
for kind in normal asan; do
  echo "== $kind build"
  "$top/scripts/build.sh" "$kind"
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$top/build/$kind" --output-on-failure -j "$(nproc)" || status=$?
  log="$top/build/$kind/Testing/Temporary/LastTest.log"
  absent=$(grep -E '^samples folder .* absent$' "$log" 2>/dev/null || true)
  if [ -n "$absent" ]; then
    echo "$(printf '%s\n' "$absent" | wc -l) tests skipped: $(printf '%s\n' "$absent" | head -1)" \
         "(give it with SUITE_SAMPLES_DIR=DIR scripts/test.sh)"
  fi
  [ "$status" -eq 0 ] || exit "$status"
done
echo "== fuzz targets"
"$top/scripts/fuzz.sh" 10
