# revshift killed (SIGKILL) at random moments on a real file system of the kind named, then run
# once more: afterwards each drawing is its original, or converted with NAME.BAK its original,
# and no hidden file is left but the backups' record files where there are no extended
# attributes. ext4, xfs and btrfs are loop-mounted images (the kernel's drivers); exfat is an
# image mounted through FUSE (exfat-fuse: no hard links, no name exchange, no no-replace rename,
# no extended attributes, no owners or modes). Needs root and the mkfs tool; skipped (77)
# otherwise.
# With SHIM (tests/revshift/cli_fault_shim.cpp), also a kill before and after each rename or link
# of one drawing's installation in turn.
#   kill_filesystems.sh BIN_DIR FS TRIALS [SHIM]
set -u
bin=$1 fs=$2 trials=$3 shim=${4:-}
skip() { printf 'kill_filesystems.sh: Skipped\n%s\n' "$1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root (loop devices, mounts)"
case $fs in
ext4) mkfs=mkfs.ext4 size=64M ;;
xfs) mkfs=mkfs.xfs size=320M ;;
btrfs) mkfs=mkfs.btrfs size=160M ;;
exfat) mkfs=mkfs.exfat size=64M ;;
*) echo "unknown file system $fs" >&2; exit 2 ;;
esac
command -v "$mkfs" >/dev/null || skip "$mkfs absent"
command -v losetup >/dev/null || skip "losetup absent"
[ "$fs" != exfat ] || command -v mount.exfat-fuse >/dev/null || skip "exfat-fuse absent"
[ "$fs" != exfat ] || [ -c /dev/fuse ] || skip "no /dev/fuse"
[ "$fs" = exfat ] || grep -qw "$fs" /proc/filesystems || modprobe "$fs" 2>/dev/null ||
    skip "the kernel has no $fs"

scratch=$(mktemp -d)
mnt=$scratch/mnt loop=
cleanup() {
    cd /
    mountpoint -q "$mnt" && { umount "$mnt" 2>/dev/null || umount -l "$mnt"; }
    [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
truncate -s "$size" "$scratch/image"
"$mkfs" -q "$scratch/image" >/dev/null 2>&1 || "$mkfs" "$scratch/image" >/dev/null 2>&1 ||
    skip "$mkfs failed"
loop=$(losetup -f --show "$scratch/image" 2>/dev/null) || skip "no loop device"
mkdir "$mnt"
if [ "$fs" = exfat ]; then
    mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 || skip "exfat-fuse could not mount"
else
    mount "$loop" "$mnt" 2>/dev/null || skip "$fs could not be mounted"
fi

# The drawings: a large one with an old backup, small ones, and where the file system has them
# two names of one file (hard links) and case twins sharing one NAME.BAK.
orig=$scratch/orig conv=$scratch/conv
mkdir "$orig" "$conv"
"$bin/sample_drawings" --mixed 40000 "$orig/big.dwg" >/dev/null
"$bin/sample_drawings" --mixed 300 "$orig/s1.dwg" >/dev/null
for n in 2 3 4; do cp "$orig/s1.dwg" "$orig/s$n.dwg"; done
"$bin/sample_drawings" --mixed 2000 "$orig/t.dwg" r9 >/dev/null
cp "$orig/s1.dwg" "$conv/s1.dwg" && cp "$orig/big.dwg" "$conv/big.dwg" && cp "$orig/t.dwg" "$conv/t.dwg"
(cd "$conv" && "$bin/revshift" -q s1.dwg big.dwg t.dwg >/dev/null) || { echo "reference conversion failed"; exit 1; }
links=yes twins=yes
[ "$fs" = exfat ] && links=no twins=no

work=$mnt/w
drawings="big.dwg s1.dwg s2.dwg s3.dwg s4.dwg"
[ $twins = yes ] && drawings="$drawings t.dwg t.DWG"
[ $links = yes ] && drawings="$drawings h1.dwg h2.dwg"
original_of() {
    case $1 in big.dwg) echo "$orig/big.dwg" ;; t.*) echo "$orig/t.dwg" ;; *) echo "$orig/s1.dwg" ;; esac
}
converted_of() {
    case $1 in big.dwg) echo "$conv/big.dwg" ;; t.*) echo "$conv/t.dwg" ;; *) echo "$conv/s1.dwg" ;; esac
}
backup_of() { echo "${1%.*}.BAK"; }
setup() {
    rm -rf "$work" && mkdir "$work"
    for d in big.dwg s1.dwg s2.dwg s3.dwg s4.dwg; do cp "$(original_of $d)" "$work/$d"; done
    printf old > "$work/big.BAK"
    if [ $twins = yes ]; then cp "$orig/t.dwg" "$work/t.dwg" && cp "$orig/t.dwg" "$work/t.DWG"; fi
    if [ $links = yes ]; then cp "$orig/s1.dwg" "$work/h1.dwg" && ln "$work/h1.dwg" "$work/h2.dwg"; fi
    sync
}

failures=0 killed=0 gone=0
fail() { echo "trial $trial ($1): $2"; ls -la "$work"; failures=$((failures + 1)); }
# Each drawing its original, or converted with NAME.BAK its original; no hidden file but the
# record files. With `all`, every drawing converted, of the twins exactly one.
check() {
    local won=0
    for d in $drawings; do
        case $d in t.*) cmp -s "$work/$d" "$(converted_of $d)" && won=$((won + 1)) ;; esac
        if cmp -s "$work/$d" "$(converted_of $d)"; then
            cmp -s "$work/$(backup_of $d)" "$(original_of $d)" || fail $1 "$d converted, $(backup_of $d) not its original"
            # without extended attributes the record is a hidden file beside the backup
            [ "$fs" != exfat ] || [ "$(cat "$work/.$(backup_of $d).acad-emco-for" 2>/dev/null)" = "$d" ] ||
                fail $1 "no record file naming $d"
        elif ! cmp -s "$work/$d" "$(original_of $d)"; then
            fail $1 "$d neither its original nor converted"
        elif [ "${2:-}" = all ] && [ "${d#t.}" = "$d" ]; then
            fail $1 "$d not converted"
        fi
    done
    [ "${2:-}" != all ] || [ $twins = no ] || [ $won = 1 ] || fail $1 "$won twins converted"
    hidden=$(cd "$work" && ls -A | grep '^\.' | grep -v '\.acad-emco-for$')
    [ -z "$hidden" ] || fail $1 "hidden files left: $hidden"
}

# A run without a kill converts every drawing (the twins' second refused), and gives the time a
# run takes.
setup
trial=0
start=$(date +%s%N)
(cd "$work" && "$bin/revshift" -q $drawings >/dev/null 2>&1)
span=$((($(date +%s%N) - start) / 1000))   # microseconds
[ $span -gt 1000 ] || span=1000
check plain all
for trial in $(seq 1 "$trials"); do
    setup
    how=names
    [ $((trial % 2)) = 0 ] && [ "$fs" != exfat ] && how=tree
    cd "$work"
    # a group of its own, so that the kill ends the workers of -r too
    if [ $how = tree ]; then setsid "$bin/revshift" -q -r -j 2 . >/dev/null 2>&1 &
    else setsid "$bin/revshift" -q $drawings >/dev/null 2>&1 & fi
    pid=$!
    delay=$((RANDOM * 32768 + RANDOM))
    sleep "$(printf '%d.%06d' $((delay % (span * 12 / 10) / 1000000)) $((delay % (span * 12 / 10) % 1000000)))"
    kill -KILL -- -$pid 2>/dev/null && killed=$((killed + 1))
    wait $pid 2>/dev/null
    while pgrep -g $pid >/dev/null 2>&1; do sleep 0.01; done
    cd /
    # After the kill every original is somewhere in the folder.
    for d in $drawings; do
        [ -e "$work/$d" ] || gone=$((gone + 1))
        found=no
        for f in "$work"/* "$work"/.[!.]*; do
            [ -f "$f" ] && cmp -s "$f" "$(original_of $d)" && found=yes && break
        done
        [ $found = yes ] || fail $how "no copy of the original of $d after the kill"
    done
    # The retry by name, or (where a drawing's name never disappears) through -r every other time.
    if [ $((trial % 4)) -ge 2 ] && [ "$fs" != exfat ]; then
        how="$how, retry -r"
        (cd "$work" && "$bin/revshift" -q -r -j 3 . >/dev/null 2>&1)
    else
        (cd "$work" && "$bin/revshift" -q $drawings >/dev/null 2>&1)
    fi
    check "$how" all
done
# Kills at each step of the installation, one drawing, then a retry by name.
steps=0
if [ -n "$shim" ]; then
    drawings=big.dwg twins=no
    for when in SHIM_KILL_BEFORE SHIM_KILL_AFTER; do
        for n in $(seq 1 14); do
            trial="$when=$n"
            setup
            (cd "$work" && env LD_PRELOAD="$shim" "$when=$n" "$bin/revshift" -q big.dwg >/dev/null 2>&1) 2>/dev/null
            [ -e "$work/big.dwg" ] || gone=$((gone + 1))
            (cd "$work" && "$bin/revshift" -q big.dwg >/dev/null 2>&1)
            check step all
            steps=$((steps + 1))
        done
    done
fi
echo "$fs: $trials trials, $killed killed in work, $steps kills at a step, $gone drawing names gone after a kill, $failures failures"
[ $failures = 0 ]
