#!/usr/bin/env bash
# fuzz.sh [SECONDS [TARGET...]]: builds the libFuzzer targets (build/fuzz, clang) when needed and
# runs each target (every fuzz/corpus/NAME, or the ones named) for SECONDS (default 60) from its
# committed corpus, with its dictionary fuzz/NAME.dict where there is one. New inputs go to a
# scratch folder that is removed afterwards, so the corpus does not grow; an input that fails is
# kept in build/fuzz/artifacts/NAME/. Exit status 1 when a target found a failure. For long
# campaigns: FUZZ_JOBS=N runs N workers per target, FUZZ_RUNS=R stops each worker after R
# executions, FUZZ_KEEP=1 keeps the inputs found in build/fuzz/corpus/NAME/ (read again by the
# next run with FUZZ_KEEP=1).
set -euo pipefail
shopt -s nullglob
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
jobs=${FUZZ_JOBS:-1}
runs=${FUZZ_RUNS:-}
keep=${FUZZ_KEEP:-}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found; fuzz targets skipped (install clang: scripts/install-deps.sh)"
  exit 0
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$top"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

build="$top/build/fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSUITE_SANITIZE=ON -DSUITE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cores=$(nproc)
cmake --build "$build" -j "$(( cores < 6 ? cores : 6 ))" --target "${targets[@]}"

# Scratch files of the targets on tmpfs where there is one: the programs write and flush files.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=()
for name in "${targets[@]}"; do
  run="$work/$name"
  found="$run/new"
  [ -n "$keep" ] && found="$build/corpus/$name"
  mkdir -p "$found" "$run/tmp" "$run/artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$run/artifacts/")
  [ -f "$top/fuzz/$name.dict" ] && options+=(-dict="$top/fuzz/$name.dict")
  [ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")
  [ -n "$runs" ] && options+=(-runs="$runs")
  status=0
  (cd "$run" && TMPDIR="$run/tmp" "$build/bin/$name" "${options[@]}" "$found" \
      "$top/fuzz/corpus/$name" >"$run/log" 2>&1) || status=$?
  logs=("$run"/fuzz-*.log)   # one per worker; the main log repeats their figures
  [ ${#logs[@]} -eq 0 ] && logs=("$run/log")
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" | awk '{s += $1} END {print s + 0}')
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$run/artifacts")" ]; then
    kept="$build/artifacts/$name"
    mkdir -p "$kept"
    cp "$run"/artifacts/* "$kept"/ 2>/dev/null || true
    echo "$name: FAILED after $executed executions; inputs kept in $kept"
    grep -h -m 3 -E 'property failed|ERROR|SUMMARY' "${logs[@]}" || true
    failed+=("$name")
  else
    echo "$name: $executed executions in at most ${seconds} s, no failure"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz.sh: failures in ${failed[*]}"; exit 1; }
