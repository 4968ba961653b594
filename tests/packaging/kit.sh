# Shared by the packaging tests (sourced): the installed tree, a scratch folder, failures.
# Environment from CTest: DESTDIR, PREFIX, PROGRAMS (built), ALL_PROGRAMS, MAN_BUILD_DIR,
# SOURCE_DIR, SUITE_VERSION, DEB (the package scripts/package.sh makes).
set -uo pipefail
export QT_QPA_PLATFORM=offscreen    # DRAWPANE's --help and --version need no display
root=$DESTDIR$PREFIX
scratch=$(mktemp -d)
# What the tools leave in the temporary folder (Qt's runtime folder, man-db's caches) goes here.
tools=$(mktemp -d)
trap 'rm -rf "$scratch" "$tools"' EXIT
export TMPDIR=$tools XDG_RUNTIME_DIR=$tools/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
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

# skip REASON: the test did not run (CTest's SKIP_RETURN_CODE); scripts/test.sh shows REASON.
skip() {
    echo "$(basename "$0"): Skipped"
    echo "$*"
    exit 77
}

has_program() {
    case " $PROGRAMS " in *" $1 "*) return 0 ;; esac
    return 1
}

# unpack_deb: the package's files in $scratch/deb, its control files in $scratch/control.
unpack_deb() {
    [ -f "$DEB" ] || { fail "no package $DEB"; finish; }
    if ! dpkg-deb -x "$DEB" "$scratch/deb" || ! dpkg-deb -e "$DEB" "$scratch/control"; then
        fail "dpkg-deb cannot unpack $DEB"
        finish
    fi
}
