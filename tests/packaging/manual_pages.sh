# Every manual page renders without a warning from groff or man and has a NAME line that
# whatis reads; man finds each installed program's page; each page's synopsis holds the
# words of the program's usage line and the page names every option its --help names.
source "$(dirname "$0")/kit.sh"
export LC_ALL=C.UTF-8 MANWIDTH=80

# check_renders WHAT ROFF-OR-GZ: groff -ww and man -l, both silent on standard error.
check_renders() {
    local what=$1 page=$2
    zcat -f "$page" | groff -ww -z -man -Tutf8 2> "$scratch/groff" || fail "$what: groff failed"
    [ ! -s "$scratch/groff" ] || fail "$what: groff warns: $(cat "$scratch/groff")"
    man --warnings=w -l "$page" > "$scratch/text" 2> "$scratch/man" || fail "$what: man -l failed"
    [ ! -s "$scratch/man" ] || fail "$what: man warns: $(cat "$scratch/man")"
    grep -q '^NAME' "$scratch/text" || fail "$what: no NAME section"
    lexgrog "$page" > /dev/null 2>&1 || fail "$what: lexgrog cannot read its NAME line"
}

for name in $ALL_PROGRAMS; do
    check_renders "$name.1 (built)" "$MAN_BUILD_DIR/$name.1"
done

# The text of section SECTION of NAME's installed page.
section_of() {
    MANPATH="$root/share/man" man "$1" 2> /dev/null |
        awk -v s="$2" '/^[A-Z]/ { on = ($0 == s); next } on'
}

for name in $PROGRAMS; do
    page=$(MANPATH="$root/share/man" man -w "$name" 2> /dev/null)
    expect_same "man -w $name" "$page" "$root/share/man/man1/$name.1.gz"
    [ -n "$page" ] || continue
    check_renders "$name.1 (installed)" "$page"
    help=$("$root/bin/$name" --help 2>&1)
    synopsis=$(section_of "$name" SYNOPSIS)
    usage=$(printf '%s\n' "$help" | grep -io 'usage: *[^*]*' | head -1 | sed 's/^[Uu][Ss][Aa][Gg][Ee]: *//')
    [ -n "$usage" ] || fail "$name --help: no usage line"
    for word in $(printf '%s\n' "$usage" | tr '[]|' '   ' | sed 's/\.\.\.//g'); do
        grep -qiF -- "$word" <<< "$synopsis" || fail "$name: usage word '$word' not in the SYNOPSIS"
    done
    for option in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "$option" <<< "$(section_of "$name" OPTIONS)$synopsis" ||
            fail "$name: option $option of --help not in the page"
    done
done
finish
