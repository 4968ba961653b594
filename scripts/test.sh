#!/usr/bin/env bash
# Runs the whole test suite twice: normal build, then AddressSanitizer + UBSan build; then every
# fuzz target briefly (10 seconds each) from its corpus. Each build ends with the tests that
# skipped and why (the first line of each skip message).
# SUITE_SAMPLES_DIR=DIR gives the folder of real sample drawings (default ../shared/samples);
# the tests that need it skip without it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# skipped JUNIT: one line per skip reason of the CTest JUnit report: how many tests, why, and
# the first few of them.
skipped() {
  awk '
    function text(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s); return s
    }
    /<testcase / { name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
                   notrun = /status="notrun"/; why = ""; take = 0; next }
    notrun && /<skipped message="/ { fallback = $0; sub(/.*message="/, "", fallback); sub(/".*/, "", fallback) }
    notrun && take { why = $0; sub(/^[ \t]*<system-out>/, "", why); take = 0 }
    notrun && why == "" && /: Skipped$/ { take = 1 }
    notrun && /<\/testcase>/ {
      if (why == "") why = fallback
      why = text(why); name = text(name); sub(/  # GetParam.*/, "", name)
      if (!(why in count)) order[++reasons] = why
      if (count[why]++ < 3) names[why] = names[why] (count[why] > 1 ? ", " : "") name
      notrun = 0
    }
    END {
      for (i = 1; i <= reasons; i++) {
        why = order[i]; n = count[why]
        more = n > 3 ? sprintf(" and %d more", n - 3) : ""
        hint = why ~ /^samples folder .* absent$/ ? " (give it with SUITE_SAMPLES_DIR=DIR scripts/test.sh)" : ""
        printf "%d test%s skipped: %s%s (%s%s)\n", n, n == 1 ? "" : "s", why, hint, names[why], more
      }
    }' "$1"
}

for kind in normal asan; do
  echo "== $kind build"
  "$top/scripts/build.sh" "$kind"
  report=$top/build/$kind/Testing/junit.xml
  rm -f "$report"
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$top/build/$kind" --output-on-failure -j "${JOBS:-$(nproc)}" \
          --output-junit "$report" || status=$?
  [ -f "$report" ] && skipped "$report"
  [ "$status" -eq 0 ] || exit "$status"
done
echo "== fuzz targets"
"$top/scripts/fuzz.sh" 10
