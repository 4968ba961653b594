# DRAWPANE's desktop entry validates, starts drawpane with the file, and offers it for DXF and
# metafile types that the system's shared-mime-info knows; its icon is an SVG. The installed
# copies are checked once drawpane is built.
source "$(dirname "$0")/kit.sh"
entry=$SOURCE_DIR/packaging/drawpane.desktop
icon=$SOURCE_DIR/packaging/drawpane.svg
if has_program drawpane; then
    entry=$root/share/applications/drawpane.desktop
    icon=$root/share/icons/hicolor/scalable/apps/drawpane.svg
fi

report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
key() { sed -n "s/^$1=//p" "$entry"; }
expect_same "Exec" "$(key Exec)" "drawpane %f"
expect_same "Icon" "$(key Icon)" "$(basename "$icon" .svg)"
for type in image/vnd.dxf image/vnd.dwg image/wmf; do
    case ";$(key MimeType)" in *";$type;"*) ;; *) fail "MimeType lacks $type" ;; esac
    grep -qs "<mime-type type=\"$type\"" /usr/share/mime/packages/*.xml ||
        fail "shared-mime-info does not define $type"
done
root_element=$(xmllint --xpath 'name(/*)' "$icon" 2>&1) || fail "icon: $root_element"
expect_same "icon root element" "$root_element" svg
finish
