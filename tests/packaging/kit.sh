# Shared by the packaging tests (sourced): the installed tree, a scratch folder, failures.
# Environment from CTest: DESTDIR, PREFIX, PROGRAMS (built), ALL_PROGRAMS, MAN_BUILD_DIR,
# SOURCE_DIR.
set -uo pipefail
export QT_QPA_PLATFORM=offscreen    # DRAWPANE's --help and --version need no display
root=$DESTDIR$PREFIX
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_same WHAT ACTUAL EXPECTED
expect_same() {
    [ "$2" = "$3" ] || fail "$1: got [$2], expected [$3]"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

has_program() {
    case " $PROGRAMS " in *" $1 "*) return 0 ;; esac
    return 1
}
