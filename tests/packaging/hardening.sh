# Every packaged program is built with Debian's hardening flags, as hardening-check sees them:
# PIE, stack protector, fortified functions, read-only relocations and immediate binding.
# Control-flow protection is not asked for: Debian 12's C library and start files are built
# without it, so the linker leaves no program of that release marked (ls and bash neither).
source "$(dirname "$0")/kit.sh"
command -v hardening-check > /dev/null || skip "hardening-check (devscripts) absent"
unpack_deb
for program in "$scratch"/deb/usr/bin/*; do
    name=$(basename "$program")
    report=$(hardening-check --nocfprotection "$program" 2>&1) || fail "hardening-check $name: $report"
    for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
                   "Read-only relocations" "Immediate binding"; do
        grep -q "^ $feature: yes" <<< "$report" || fail "$name: $feature: not yes in [$report]"
    done
done
finish
