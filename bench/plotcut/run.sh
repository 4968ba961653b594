#!/usr/bin/env bash
# bench/plotcut/run.sh [COMMANDS] [BUILD]: times plotcut on a generated ADI plot file of
# COMMANDS commands (default 1000000), then blockseq on its output, each against an awk
# one-liner doing comparable line-by-line work on the same file and against cp of the same
# bytes; all in one run, each the median of five. plotcut and blockseq write their outputs
# durably (flushed to the disk, renamed into place); awk writes to /dev/null and cp does not
# flush. Peak memory at COMMANDS and COMMANDS/10 commands.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
commands=${1:-1000000}
bin=${2:-$top/build/normal}/bin
[ -x "$bin/plotcut" ] && [ -x "$bin/blockseq" ] || { echo "run.sh: build first (scripts/build.sh normal)" >&2; exit 2; }
work=$(mktemp -d /tmp/plotcut-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Strokes: a move, then plots, now and then a return home. Coordinates fit the fields.
generate() {
    awk -v n="$1" 'BEGIN { srand(1); ORS = "\r\n"
        for (i = 0; i < n; i++) {
            r = rand()
            if (r < 0.15) print "3," int(rand() * 2000) "," int(rand() * 1000)
            else if (r < 0.17) print "2"
            else print "4," int(rand() * 2000) "," int(rand() * 1000) }
    }' > "$2"
}

seconds() {  # seconds taken by the command, standard output to /dev/null; median of 5
    local t0 t1 i
    for i in 1 2 3 4 5; do
        rm -f FRESH.old COPY.plt COPY.cnc   # outputs start absent each time
        [ "$1" != "$bin/plotcut" ] || rm -f PLOT.cnc
        t0=$(date +%s.%N)
        "$@" > /dev/null
        t1=$(date +%s.%N)
        echo "$t0 $t1" | awk '{ print $2 - $1 }'
    done | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[3] }'
}

ratio() { echo "$1 $2" | awk '{ printf "%.2f", $1 / $2 }'; }

peak() {  # peak resident set in KiB
    /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1
}

generate "$commands" PLOT.plt
generate $((commands / 10)) SMALL.plt

t_plotcut=$(seconds "$bin/plotcut" PLOT)
t_awk_plot=$(seconds awk -F, '{ if (NF == 3) printf "   %03d %02d%6d%5d%6s%4s\r\n", NR % 1000, $1, int($2 / 0.254), int($3 / 0.254), "00", "" }' PLOT.plt)
t_cp_plot=$(seconds cp PLOT.plt COPY.plt)

cp PLOT.cnc FRESH.cnc
t_blockseq=$(seconds "$bin/blockseq" FRESH)
t_awk_seq=$(seconds awk '{ if (length($0) >= 6 && substr($0, 4, 3) ~ /^[ 0-9:]+$/) { printf "%s%03d%s\r\n", substr($0, 1, 3), n % 1000, substr($0, 7); n++ } else print }' FRESH.cnc)
t_cp_seq=$(seconds cp FRESH.cnc COPY.cnc)

echo "plot file: $commands commands, $(wc -c < PLOT.plt) bytes; program: $(wc -l < FRESH.cnc) lines, $(wc -c < FRESH.cnc) bytes"
echo "plotcut   ${t_plotcut}s  awk ${t_awk_plot}s  cp ${t_cp_plot}s  plotcut/awk $(ratio "$t_plotcut" "$t_awk_plot")  plotcut/cp $(ratio "$t_plotcut" "$t_cp_plot")"
echo "blockseq  ${t_blockseq}s  awk ${t_awk_seq}s  cp ${t_cp_seq}s  blockseq/awk $(ratio "$t_blockseq" "$t_awk_seq")  blockseq/cp $(ratio "$t_blockseq" "$t_cp_seq")"

cp SMALL.plt S.plt
echo "peak memory (KiB): plotcut $(peak "$bin/plotcut" S) at $((commands / 10)), $(peak "$bin/plotcut" PLOT) at $commands;" \
     "blockseq $(peak "$bin/blockseq" S) at $((commands / 10)), $(peak "$bin/blockseq" PLOT) at $commands"
