# The MIME type package: with it (in a scratch XDG_DATA_HOME, as update-mime-database builds it
# on install), `xdg-mime query filetype` names a drawing of every version image/vnd.dwg by its
# contents, whatever its name, and a DXF file image/vnd.dxf; the drawings REVSHIFT writes as
# examples give every version it reads, the samples (when there) older ones too.
source "$(dirname "$0")/kit.sh"
has_program drawpane || skip "drawpane is not built"
package=$root/share/mime/packages/acad-emco-suite.xml
[ -f "$package" ] || { fail "no MIME type package installed"; finish; }
report=$(xmllint --noout "$package" 2>&1) || fail "xmllint: $report"
export XDG_DATA_HOME=$scratch/data
mkdir -p "$XDG_DATA_HOME/mime/packages"
cp "$package" "$XDG_DATA_HOME/mime/packages/"
update-mime-database "$XDG_DATA_HOME/mime" || fail "update-mime-database fails"
# xdg-mime as outside any desktop (its generic way: File::MimeInfo's mimetype)
query() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        xdg-mime query filetype "$1" 2>&1
}
mkdir "$scratch/named"
versions=
for drawing in "$root"/share/doc/*/examples/*.dwg "${SAMPLES_DIR:-/nonexistent}"/*.dwg; do
    [ -f "$drawing" ] || continue
    version=$(head -c 6 "$drawing")
    versions+=" $version"
    for name in plan.dwg PLAN.DWG drawing; do
        cp "$drawing" "$scratch/named/$name"
        expect_same "$(basename "$drawing") as $name" "$(query "$scratch/named/$name")" image/vnd.dwg
    done
done
for version in AC1002 AC1003 AC1004 AC1006 AC1009; do
    case "$versions " in *" $version "*) ;; *) fail "no drawing of version $version" ;; esac
done
for dxf in "${SAMPLES_DIR:-/nonexistent}"/*.dxf; do
    [ -f "$dxf" ] || continue
    cp "$dxf" "$scratch/named/drawing"
    expect_same "$(basename "$dxf") without its extension" "$(query "$scratch/named/drawing")" image/vnd.dxf
done
echo "versions:$versions"
finish
