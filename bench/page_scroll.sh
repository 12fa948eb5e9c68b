#!/usr/bin/env bash
# Holding PageDown through a big text in the real editor, 800 x 600, beside a
# PEER editor given the same file and the same keys: the processor time each
# spends on PAGES presses of PageDown sent at 50 a second (as a held key
# repeats), from the top of the text. FILE defaults to 100 MB of the
# benchmarks' lines (bench_textfile makes it; MAKE-FILE makes it here).
# Usage: bench/page_scroll.sh BUILT-EDITOR FILE [PAGES [PEER]]
top=$(cd "$(dirname "$0")/.." && pwd)
file=$(readlink -f "${2:?usage: $0 BUILT-EDITOR FILE [PAGES [PEER]]}")
pages=${3:-200}
peer=${4:-}
. "$top/tests/e2e/lib.sh" "$1"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# scroll NAME PID WINDOW: the pages, then the processor time they took, once the process is idle.
scroll() {
    xdotool windowactivate --sync "$3" >/dev/null 2>&1
    keys ctrl+Home
    sleep 2
    local before after
    before=$(cpu_ticks "$2")
    xdotool key --delay 20 --repeat "$pages" Next
    # Until it has caught up with every key.
    local previous=-1
    after=$(cpu_ticks "$2")
    while [ "$after" != "$previous" ]; do
        previous=$after
        sleep 1
        after=$(cpu_ticks "$2")
    done
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$1" -v p="$pages" \
        'BEGIN { printf "%-10s %7.0f ms of processor time for %d pages\n", n, t * 1000 / hz, p }'
}

new_app_dir
printf '[Form]\r\nX=0\r\nY=0\r\nW=800\r\nH=600\r\n' >"$INI"
start_app || exit 1
open_path "$file" || exit 1
scroll quorvel "$APP_PID" "$WIN"
kill_app

if [ -n "$peer" ]; then
    "$peer" "$file" >"$W/peer.log" 2>&1 &
    pid=$!
    track "$pid"
    window=""
    end=$((SECONDS + 120))
    while [ -z "$window" ] && [ "$SECONDS" -lt "$end" ]; do
        sleep 0.5
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
    done
    [ -n "$window" ] || { log "$peer showed no window"; exit 1; }
    xdotool windowsize "$window" 800 600
    # Until it has read the whole file.
    previous=-1
    now=$(cpu_ticks "$pid")
    while [ "$now" != "$previous" ]; do previous=$now; sleep 2; now=$(cpu_ticks "$pid"); done
    scroll "$(basename "$peer")" "$pid" "$window"
fi
