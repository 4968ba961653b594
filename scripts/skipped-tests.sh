#!/usr/bin/env bash
# skipped-tests.sh JUNIT: the tests a CTest JUnit report (ctest --output-junit) shows as not run,
# by reason: how many and why (the line after GoogleTest's "FILE:LINE: Skipped", or the line
# after "NAME: Skipped" of a script, else CTest's own message), then the first few of them.
set -euo pipefail
awk '
  function text(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s); return s
  }
  /<testcase / { name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
                 notrun = /status="notrun"/; why = ""; fallback = ""; take = 0; next }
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
      printf "%d test%s skipped: %s%s\n    %s%s\n", n, n == 1 ? "" : "s", why, hint, names[why], more
    }
  }' "$1"
