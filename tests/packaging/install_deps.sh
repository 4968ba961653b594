# scripts/install-deps.sh as a user who is not root: with every package there it calls neither
# sudo nor apt; without sudo it names what is missing and the two ways on and fails; with sudo
# it shows one line per step, keeps apt's output in a log and shows the log's end when apt fails.
# It runs as nobody when the test runs as root, on copies of the script with lists of its own,
# and finds only the commands of a scratch PATH (a fake sudo and apt-get where a case has them).
source "$(dirname "$0")/kit.sh"
runner=()
if [ "$(id -u)" -eq 0 ]; then
    id nobody > /dev/null 2>&1 || skip "no user nobody to run as"
    runner=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
chmod 755 "$scratch"
mkdir -m 1777 "$scratch/tmp"
calls=$scratch/calls
touch "$calls"
chmod 666 "$calls"

# A PATH of the commands the script needs, and none other.
mkdir "$scratch/bin"
for command in bash env sed tr sort dpkg-query id mktemp tail cat printf dirname; do
    path=$(command -v "$command") && [ -x "$path" ] && ln -s "$path" "$scratch/bin/$command"
done
mkdir "$scratch/fakes"
cat > "$scratch/fakes/sudo" <<FAKE
#!/bin/bash
echo "sudo \$*" >> "$calls"
exec "\$@"
FAKE
cat > "$scratch/fakes/apt-get" <<FAKE
#!/bin/bash
echo "apt-get \$*" >> "$calls"
echo "apt says something"
[ "\$1" != install ] || [ -z "\${APT_FAILS:-}" ] || { echo "E: Unable to locate package \${@: -1}"; exit 100; }
FAKE
chmod 755 "$scratch/fakes/sudo" "$scratch/fakes/apt-get"

# tree NAME PACKAGE...: a copy of the script with one list holding PACKAGE...
tree() {
    mkdir -p "$scratch/$1/scripts/deps"
    cp "$SOURCE_DIR/scripts/install-deps.sh" "$scratch/$1/scripts/"
    printf '# test list\n%s\n' "${@:2}" > "$scratch/$1/scripts/deps/only.txt"
    chmod -R a+rX "$scratch/$1"
}
# run TREE FAKES...: the script of TREE as the user, with the fakes named; out, err, status.
run() {
    local tree=$1 bin=$scratch/bin-$1 fake
    shift
    rm -rf "$bin"
    cp -a "$scratch/bin" "$bin"
    for fake in "$@"; do ln -s "$scratch/fakes/$fake" "$bin/$fake"; done
    : > "$calls"
    status=0
    "${runner[@]}" env -i PATH="$bin" TMPDIR="$scratch/tmp" APT_FAILS="${APT_FAILS:-}" \
        bash "$scratch/$tree/scripts/install-deps.sh" > "$scratch/out" 2> "$scratch/err" || status=$?
    out=$(cat "$scratch/out") err=$(cat "$scratch/err")
}
absent=acad-emco-suite-test-absent-package
tree present bash coreutils
tree missing bash "$absent"

run present sudo apt-get
expect_same "everything there: status" "$status" 0
expect_same "everything there: output" "$out$err" ""
expect_same "everything there: sudo and apt-get calls" "$(cat "$calls")" ""

run missing
expect_same "no sudo: status" "$status" 1
expect_same "no sudo: standard output" "$out" ""
for text in "these Debian packages are missing: $absent" "sudo is not installed" \
            "su -c '$scratch/missing/scripts/install-deps.sh'" "install sudo"; do
    grep -qF -- "$text" <<< "$err" || fail "no sudo: message lacks [$text]: [$err]"
done
grep -q 'command not found' <<< "$err" && fail "no sudo: [$err]"

run missing sudo apt-get
expect_same "with sudo: status" "$status" 0
expect_same "with sudo: calls" "$(cat "$calls")" "sudo env DEBIAN_FRONTEND=noninteractive apt-get update
apt-get update
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $absent
apt-get install -y --no-install-recommends $absent"
log=$(sed -n 's/^  (apt.s output: \(.*\))$/\1/p' <<< "$out")
expect_same "with sudo: output" "$out" "Installing 1 Debian packages: $absent
  (apt's output: $log)
  reading the package lists ... done
  downloading and installing ... done"
expect_same "with sudo: apt's output in the log" "$(cat "$log" 2> /dev/null)" "apt says something
apt says something"

APT_FAILS=1 run missing sudo apt-get
expect_same "apt fails: status" "$status" 1
grep -qx "  downloading and installing ... failed (status 100); the last lines of .*:" <<< "$out" ||
    fail "apt fails: no failure line in [$out]"
grep -qx "    E: Unable to locate package $absent" <<< "$out" || fail "apt fails: log's end not shown: [$out]"
finish
