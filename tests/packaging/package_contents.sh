# The Debian package: its control fields, one maintainer contact in the control file, the
# copyright file and the changelog, a machine-readable (DEP-5) copyright file, a changelog.gz of
# this version without a time stamp, the built programs stripped of .comment, and md5sums that
# match the files; DRAWPANE's thumbnailer and MIME package without the database's caches.
source "$(dirname "$0")/kit.sh"
unpack_deb
field() { dpkg-deb -f "$DEB" "$1"; }
doc=$scratch/deb/usr/share/doc/acad-emco-suite

expect_same "Package" "$(field Package)" acad-emco-suite
expect_same "Version" "$(field Version)" "$SUITE_VERSION"
expect_same "Architecture" "$(field Architecture)" "$(dpkg --print-architecture)"
expect_same "Section" "$(field Section)" utils
expect_same "Priority" "$(field Priority)" optional
summary=$(field Description | head -1)
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "Description summary [$summary]: 1 to 80 characters"
case ", $(field Depends)" in *", libc6 (>= "*) ;; *) fail "Depends lacks libc6: $(field Depends)" ;; esac
if has_program revshift; then
    case "$(field Depends)" in *libncursesw6*) ;; *) fail "Depends lacks libncursesw6" ;; esac
fi
if has_program drawpane; then
    case "$(field Depends)" in *libqt6widgets6*) ;; *) fail "Depends lacks libqt6widgets6" ;; esac
    # the thumbnailer and the MIME package, and nothing of the MIME database's caches, which
    # shared-mime-info's trigger builds on the user's machine
    for file in usr/share/thumbnailers/drawpane.thumbnailer usr/share/mime/packages/acad-emco-suite.xml; do
        [ -f "$scratch/deb/$file" ] || fail "no $file in the package"
    done
    expect_same "files under usr/share/mime" "$(cd "$scratch/deb/usr/share/mime" && find . -type f)" \
        ./packages/acad-emco-suite.xml
fi

maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || fail "Maintainer [$maintainer]: not Name <address>"

# copyright: DEP-5 header paragraph, then a Files paragraph for every file.
copyright=$doc/copyright
[ -f "$copyright" ] || fail "no copyright file"
expect_same "copyright Format" "$(head -1 "$copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
expect_same "copyright Upstream-Contact" "$(sed -n 's/^Upstream-Contact: //p' "$copyright")" "$maintainer"
files=$(awk '/^Files: \*$/ { on = 1 } on && /^(Copyright|License): ./ { print $1 } /^$/ { on = 0 }' "$copyright" |
        paste -sd ' ')
expect_same "copyright Files: * paragraph" "$files" "Copyright: License:"
grep -q '@[A-Z_]*@' "$copyright" && fail "copyright keeps a placeholder: $(grep '@[A-Z_]*@' "$copyright")"

# changelog.gz: gzip without a name or time, this version and maintainer as its latest entry.
changelog=$doc/changelog.gz
if [ -f "$changelog" ]; then
    gzip -t "$changelog" || fail "changelog.gz is not a sound gzip file"
    expect_same "changelog.gz time stamp" "$(od -An -tu4 -j4 -N4 "$changelog" | tr -d ' ')" 0
    zcat "$changelog" > "$scratch/changelog"
    latest() { dpkg-parsechangelog -l "$scratch/changelog" -S "$1"; }
    expect_same "changelog Source" "$(latest Source)" acad-emco-suite
    expect_same "changelog Version" "$(latest Version)" "$SUITE_VERSION"
    expect_same "changelog Maintainer" "$(latest Maintainer)" "$maintainer"
else
    fail "no changelog.gz"
fi
[ -f "$doc/README.md" ] || fail "no README.md"

# The programs: the ones built, stripped, without the .comment section.
expect_same "programs in usr/bin" "$(ls "$scratch/deb/usr/bin" | LC_ALL=C sort | paste -sd ' ')" \
    "$(printf '%s\n' $PROGRAMS | LC_ALL=C sort | paste -sd ' ')"
for program in "$scratch"/deb/usr/bin/*; do
    sections=$(readelf -SW "$program") || { fail "readelf $program"; continue; }
    grep -qE ' \.comment | \.symtab ' <<< "$sections" &&
        fail "$(basename "$program"): .comment or .symtab left"
done

# md5sums: one line for every regular file, each matching.
expect_same "files in md5sums" "$(awk '{ print $2 }' "$scratch/control/md5sums" | LC_ALL=C sort)" \
    "$(cd "$scratch/deb" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
(cd "$scratch/deb" && md5sum --quiet -c "$scratch/control/md5sums") || fail "md5sums do not match"
finish
