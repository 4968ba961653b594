# scripts/skipped-tests.sh on a CTest JUnit report: the skipped tests grouped by reason, in the
# order first met, with GoogleTest's message, a script's message after "NAME: Skipped", or CTest's
# own message; XML escapes undone, GoogleTest's parameter comments dropped, at most three names
# shown, passed and failed tests left out, and the hint for an absent samples folder.
source "$(dirname "$0")/kit.sh"
report=$scratch/junit.xml
# testcase NAME STATUS OUTPUT [SKIP-MESSAGE]: one test of the report.
testcase() {
    printf '\t<testcase name="%s" classname="%s" time="0.01" status="%s">\n' "$1" "$1" "$2"
    [ -z "${4:-}" ] || printf '\t\t<skipped message="%s"/>\n' "$4"
    printf '\t\t<system-out>%s\n</system-out>\n\t</testcase>\n' "$3"
}
gtest_skip() {
    printf 'Running main() from gtest_main.cc\n[ RUN      ] %s\n/src/tests/x_test.cpp:12: Skipped\n%s\n[  SKIPPED ] %s (0 ms)' "$1" "$2" "$1"
}
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuite name="t" tests="9" failures="1" disabled="0" skipped="7">'
    testcase A.Passes run "[       OK ] A.Passes"
    testcase A.Fails fail "/src/tests/x_test.cpp:3: Failure: Skipped"
    for name in S.One S.Two S.Three S.Four; do
        testcase "$name" notrun "$(gtest_skip "$name" "samples folder /no/samples absent")" \
            "Skip regular expression found in output."
    done
    testcase "Jobs/P.Case/conversion  # GetParam() = &quot;conversion&quot;" notrun \
        "$(gtest_skip P.Case "root writes &amp; reads &lt;anything&gt;")" "Skip regular expression found in output."
    testcase packaging.lintian notrun $'lintian.sh: Skipped\nlintian absent' "SKIP_RETURN_CODE=77"
    testcase packaging.quiet notrun "" "SKIP_RETURN_CODE=77"
    echo '</testsuite>'
} > "$report"

expect_same "summary" "$(bash "$SOURCE_DIR/scripts/skipped-tests.sh" "$report")" \
"4 tests skipped: samples folder /no/samples absent (give it with SUITE_SAMPLES_DIR=DIR scripts/test.sh)
    S.One, S.Two, S.Three and 1 more
1 test skipped: root writes & reads <anything>
    Jobs/P.Case/conversion
1 test skipped: lintian absent
    packaging.lintian
1 test skipped: SKIP_RETURN_CODE=77
    packaging.quiet"

sed -i '/status="notrun"/,$d' "$report"
echo '</testsuite>' >> "$report"
expect_same "summary without skips" "$(bash "$SOURCE_DIR/scripts/skipped-tests.sh" "$report")" ""
finish
