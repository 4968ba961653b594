# thumbnailer.sh samples|corpus: the installed thumbnailer run as a file manager runs it (its
# Exec line, %s %i %o replaced), without a display, in at most 200 MB (peak resident): on every
# sample drawing and DXF file (samples), or on the DXF fuzz corpus, the example drawings and a
# drawing whose blocks would take minutes to draw, held up past its time, and an input beyond the
# budget (corpus). Each input is thumbnailed exactly
# when `drawpane --export OUT IN --whole` writes a picture of it (DWG only once the export reads it); a
# thumbnail is a PNG of at most SIZE x SIZE (of a sample: not blank); nothing is written beside the
# input, and a failure writes no output.
source "$(dirname "$0")/kit.sh"
has_program drawpane || skip "drawpane is not built"
entry=$root/share/thumbnailers/drawpane.thumbnailer
[ -f "$entry" ] || { fail "no thumbnailer installed"; finish; }
key() { sed -n "s/^$1=//p" "$entry"; }
expect_same "first line" "$(head -1 "$entry")" "[Thumbnailer Entry]"
expect_same "TryExec" "$(key TryExec)" drawpane
expect_same "MimeType" "$(key MimeType)" "image/vnd.dxf;image/vnd.dwg;"
read -ra exec_words <<< "$(key Exec)"
export PATH=$root/bin:$PATH
size=256

# thumbnail IN OUT: the Exec line run on IN; its status.
thumbnail() {
    local -a argv=()
    for word in "${exec_words[@]}"; do
        case $word in
            %s) argv+=("$size") ;;
            %i) argv+=("$1") ;;
            %o) argv+=("$2") ;;
            *) argv+=("$word") ;;
        esac
    done
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 /usr/bin/time -f %M -o "$scratch/kb" \
        prlimit --cpu=20 timeout 30 "${argv[@]}" 2> "$scratch/err"
    local status=$? kb=$(tail -1 "$scratch/kb")
    # the sanitizers' shadow memory is theirs
    [ "${SANITIZED:-OFF}" = ON ] || ((kb <= 200 * 1024)) || fail "$1: peak memory $kb KB"
    return $status
}

inputs=0 drawn=0 need_ink=1   # the fuzz corpus holds drawings without anything to draw
# check FILE: thumbnailed as the export draws it, in a folder of its own.
check() {
    local name=$(basename "$1") in=$scratch/in out=$scratch/out/thumb-$inputs
    rm -rf "$in" && mkdir "$in" "$scratch/out" 2> /dev/null
    mkdir -p "$in" && cp "$1" "$in/$name"
    inputs=$((inputs + 1))
    local before=$(ls -A "$in") exported=0 status=0
    # a picture of a file with faults, or one cut short, is written with status 1
    QT_QPA_PLATFORM=offscreen drawpane --export "$scratch/export.png" "$in/$name" --whole 2> /dev/null
    [ -f "$scratch/export.png" ] && exported=1
    rm -f "$scratch/export.png"
    before=$(ls -A "$in")
    local started=$(date +%s%N)
    thumbnail "$in/$name" "$out" || status=$?
    local ms=$(( ($(date +%s%N) - started) / 1000000 ))
    expect_same "$name: files beside the input" "$(ls -A "$in")" "$before"
    if ((exported)); then
        [ "$status" -eq 0 ] || { fail "$name: status $status ($(cat "$scratch/err"))"; return; }
        local info
        pngtopnm "$out" > "$scratch/thumb.ppm" 2> /dev/null || { fail "$name: not a PNG"; return; }
        info=$(pamfile "$scratch/thumb.ppm")
        [[ $info =~ ([0-9]+)\ by\ ([0-9]+) ]] || { fail "$name: $info"; return; }
        local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]}
        ((w >= 1 && h >= 1 && w <= size && h <= size)) || fail "$name: $w x $h, not within $size"
        ((!need_ink || $(ppmhist -noheader "$scratch/thumb.ppm" | wc -l) > 1)) || fail "$name: blank thumbnail"
        drawn=$((drawn + 1))
        echo "$name: $w x $h in $ms ms, $(tail -1 "$scratch/kb") KB"
    else
        ((status == 1)) || fail "$name: status $status where the export refuses it"
        [ ! -e "$out" ] || fail "$name: an output written for a refused input"
        echo "$name: refused in $ms ms: $(cat "$scratch/err")"
    fi
}

case ${1:-} in
    samples)
        [ -d "${SAMPLES_DIR:-}" ] || skip "samples folder ${SAMPLES_DIR:-} absent"
        for file in "$SAMPLES_DIR"/*.dxf "$SAMPLES_DIR"/*.dwg; do check "$file"; done
        ((drawn >= 5)) || fail "only $drawn of $inputs samples drawn"
        ;;
    corpus)
        need_ink=0
        for file in "$SOURCE_DIR"/fuzz/corpus/fuzz_dxfread/* "$root"/share/doc/*/examples/*.dwg; do
            check "$file"
        done
        # Blocks that insert each other ten times over, eight deep: the deadline ends it.
        /usr/bin/python3 - "$scratch/deep.dxf" <<'PY' || fail "ezdxf cannot write the deep drawing"
import sys, ezdxf
doc = ezdxf.new("R12")
doc.blocks.new("B0").add_line((0, 0), (1, 1))
for level in range(1, 9):
    block = doc.blocks.new(f"B{level}")
    for i in range(10):
        block.add_blockref(f"B{level - 1}", (i * 2 ** level, 0))
doc.modelspace().add_blockref("B8", (0, 0))
doc.saveas(sys.argv[1])
PY
        # drawn (cut at the whole drawing's block budget) or given up, within the time
        status=0
        thumbnail "$scratch/deep.dxf" "$scratch/deep.png" || status=$?
        if ((status == 0)); then
            pngtopnm "$scratch/deep.png" > /dev/null 2>&1 || fail "deep blocks: not a PNG"
        else
            expect_same "deep blocks: status" "$status" 1
            grep -q "not drawn within 900 ms; no thumbnail written" "$scratch/err" ||
                fail "deep blocks: $(cat "$scratch/err")"
            [ ! -e "$scratch/deep.png" ] || fail "deep blocks: an output written"
        fi
        # Held up past its time (stopped while it draws, as a slow disk would): given up.
        rm -f "$scratch/deep.png"
        (exec drawpane --thumbnail "$size" "$scratch/deep.dxf" "$scratch/deep.png" 2> "$scratch/err") &
        pid=$!
        sleep 0.2
        kill -STOP "$pid"
        sleep 1.2
        kill -CONT "$pid"
        status=0
        wait "$pid" || status=$?
        expect_same "held up: status" "$status" 1
        grep -q "not drawn within 900 ms; no thumbnail written" "$scratch/err" ||
            fail "held up: $(cat "$scratch/err")"
        [ ! -e "$scratch/deep.png" ] || fail "held up: an output written"
        # An input beyond the budget is given up at once.
        head -c $((33 << 20)) /dev/zero | tr '\0' '\n' > "$scratch/large.dxf"
        status=0
        thumbnail "$scratch/large.dxf" "$scratch/large.png" || status=$?
        expect_same "large input: status" "$status" 1
        grep -q "larger than 32 MB; no thumbnail written" "$scratch/err" || fail "large input: $(cat "$scratch/err")"
        ((drawn > 0)) || fail "nothing of the corpus drawn"
        ;;
    *) echo "usage: thumbnailer.sh samples|corpus" >&2; exit 2 ;;
esac
echo "$drawn of $inputs inputs thumbnailed"
finish
