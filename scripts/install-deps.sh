#!/usr/bin/env bash
# install-deps.sh [LIST...]: installs the Debian packages of scripts/deps/LIST.txt (of every list
# when none is named) that are not installed yet. `build` is what building the programs needs;
# the other lists are what the tests, fuzzing and the package add. Nothing is asked of sudo
# when every package is there. apt's output goes to a log file: one line per step is shown,
# and the log's last lines when a step fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
me=install-deps.sh

lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/deps/*.txt)
else
  for name in "$@"; do lists+=("$here/deps/$name.txt"); done
fi
for list in "${lists[@]}"; do
  [ -f "$list" ] || { echo "$me: no package list $list" >&2; exit 2; }
done

wanted=$(sed -e 's/#.*//' "${lists[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for package in $wanted; do
  # one line per architecture the package is known in
  status=$(dpkg-query -W -f='${db:Status-Status}\n' "$package" 2> /dev/null || true)
  [[ $'\n'$status$'\n' == *$'\n'installed$'\n'* ]] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo > /dev/null 2>&1; then
  as_root=(sudo)
else
  again=$(printf ' %q' "$here/$me" "$@")
  cat >&2 <<EOF
$me: these Debian packages are missing: ${missing[*]}
Installing them needs root, and sudo is not installed. Either install them as root:
    su -c '${again# }'
or install sudo (as root: apt-get install sudo, and add yourself to the sudo group), then run
this again.
EOF
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX.log")
echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
echo "  (apt's output: $log)"

# step WHAT COMMAND...: runs COMMAND as root with its output in the log, on one line.
step() {
  local what=$1 status=0
  shift
  printf '  %s ... ' "$what"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "$@" >> "$log" 2>&1 < /dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    echo done
    return
  fi
  echo "failed (status $status); the last lines of $log:"
  tail -n 20 "$log" | sed 's/^/    /'
  exit 1
}

step "reading the package lists" apt-get update
step "downloading and installing" apt-get install -y --no-install-recommends "${missing[@]}"
