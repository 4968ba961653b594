# lintian, at its most demanding level, has nothing to say about the package: no error, warning,
# information, pedantic or experimental tag.
source "$(dirname "$0")/kit.sh"
command -v lintian > /dev/null || skip "lintian absent"
[ -f "$DEB" ] || { fail "no package $DEB"; finish; }
status=0
tags=$(lintian --info --display-info --pedantic --display-experimental "$DEB" 2> "$scratch/err") || status=$?
expect_same "lintian status" "$status" 0
[ -z "$tags" ] || fail "lintian tags: $(grep -v '^N:' <<< "$tags")"
grep -v 'running with root privileges is not recommended' "$scratch/err" > "$scratch/other"
[ ! -s "$scratch/other" ] || fail "lintian: $(cat "$scratch/other")"
finish
