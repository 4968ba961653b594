# install.sh CMAKE BUILD_DIR: installs the suite into DESTDIR (the fixture of the other tests).
source "$(dirname "$0")/kit.sh"
cmake=$1 build=$2
rm -rf "$DESTDIR"
"$cmake" --install "$build" --prefix "$PREFIX" > "$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }

expect_same "top of the installed tree" "$(ls -A "$DESTDIR")" "${PREFIX#/}"
expect_same "programs in bin" "$(ls "$root/bin" | LC_ALL=C sort | paste -sd ' ')" \
    "$(printf '%s\n' $PROGRAMS | LC_ALL=C sort | paste -sd ' ')"
if has_program drawpane; then
    [ -f "$root/share/applications/drawpane.desktop" ] || fail "no desktop entry installed"
    [ -f "$root/share/icons/hicolor/scalable/apps/drawpane.svg" ] || fail "no icon installed"
else
    [ ! -e "$root/share/applications" ] || fail "desktop entry installed without drawpane"
fi
finish
