# The installed programs run from PATH: --help and --version, a REVSHIFT conversion of the
# installed example drawings, a PLOTCUT run and BLOCKSEQ over its output.
source "$(dirname "$0")/kit.sh"
export PATH="$root/bin:/usr/bin:/bin"

for program in $PROGRAMS; do
    [ "$(command -v "$program")" = "$root/bin/$program" ] || fail "$program not found in $root/bin"
    version=$("$program" --version 2>&1) || fail "$program --version: status $?"
    [ "$version" = "$program $SUITE_VERSION" ] || fail "$program --version: '$version', not '$program $SUITE_VERSION'"
    "$program" --help 2>&1 | grep -qi 'usage' || fail "$program --help shows no usage"
done

version_of() { head -c 6 "$1"; }

if has_program revshift; then
    mkdir "$scratch/drawings"
    cp "$root/share/doc/acad-emco-suite/examples/"*.dwg "$scratch/drawings/"
    cd "$scratch/drawings"
    revshift plan-r11.dwg plan-r9.dwg plan-r26.dwg plan-r25.dwg plan-r10.dwg > out 2> err
    expect_same "revshift status" "$?" 0
    for old in r11:AC1009 r9:AC1004 r26:AC1003 r25:AC1002; do
        name=plan-${old%%:*}
        grep -qx "$name.dwg: converted to Release 10" out || fail "$name.dwg not reported converted"
        expect_same "$name.dwg version" "$(version_of "$name.dwg")" AC1006
        expect_same "$name.BAK version" "$(version_of "$name.BAK")" "${old#*:}"
    done
    grep -qx "plan-r10.dwg: already Release 10, left as it is" out || fail "plan-r10.dwg report"
    [ ! -e plan-r10.BAK ] || fail "a Release 10 drawing got a backup"
    cd - > /dev/null
fi

if has_program plotcut && has_program blockseq; then
    mkdir "$scratch/plot"
    cd "$scratch/plot"
    printf '3,254,254\r\n4,508,254\r\n2\r\n' > PART.plt
    plotcut PART < /dev/null > log 2>&1
    expect_same "plotcut status" "$?" 0
    grep -q "^   003 01   999  999-  150  10"$'\r'"\$" PART.cnc || fail "PART.cnc lacks the feed block"
    cp PART.cnc written.cnc
    blockseq PART < /dev/null > log 2>&1
    expect_same "blockseq status" "$?" 0
    cmp -s PART.old written.cnc || fail "PART.old is not the program plotcut wrote"
    cmp -s PART.cnc written.cnc || fail "renumbering an already numbered program changed it"
    cd - > /dev/null
fi
finish
