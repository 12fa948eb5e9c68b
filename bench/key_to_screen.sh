#!/usr/bin/env bash
# Key press to the first new pixels of the real editor (XTEST key, XDamage
# notification), 800 x 600: typing at the end of a short line in a 2 MB file,
# and at the end and in the middle of one line of 2 million characters. Each
# place has an editor window of its own, all open together; the keys go to
# them in rounds, a few to each window in turn, so that the machine's drift
# falls on every place alike. Prints median and 95th percentile over all of a
# place's keys and the ratio of each long-line median to the short line's. A
# PEER editor (a command that opens the file it is given, such as kwrite)
# takes its rounds on the short file too.
# Usage: bench/key_to_screen.sh BUILT-EDITOR KEY-TO-SCREEN-TOOL [KEYS [PEER [ROUNDS]]]
top=$(cd "$(dirname "$0")/.." && pwd)
tool=$(readlink -f "${2:?usage: $0 BUILT-EDITOR KEY-TO-SCREEN-TOOL [KEYS [PEER [ROUNDS]]]}")
count=${3:-60}
peer=${4:-}
rounds=${5:-6}
. "$top/tests/e2e/lib.sh" "$1"

D="$W/files"
mkdir -p "$D"
# 2 MB of Japanese and ASCII lines, and one line of 2 million characters in two halves.
yes 'テキストの一行 with some ASCII words, 日本語の文章を書く 0123456789' | head -c 2000000 >"$D/short-lines.txt"
half=$(yes '"key":"値",' | head -n 100000 | tr -d '\n')
printf '%s' "$half$half" >"$D/one-line.txt"
printf '%s\n%s' "$half" "$half" >"$D/two-halves.txt"

names=()
windows=()

# keep_place NAME WINDOW: a place to type in, put away until its turn (and
# out of the way of the next editor's dialog).
keep_place() {
    names+=("$1")
    windows+=("$2")
    xdotool windowminimize --sync "$2"
}

open_place() {
    local name=$1 file=$2
    shift 2
    new_app_dir
    printf '[Form]\r\nX=0\r\nY=0\r\nW=800\r\nH=600\r\n' >"$INI"
    start_app || exit 1
    open_path "$file" || exit 1
    focus_main
    keys "$@"
    keep_place "$name" "$WIN"
}

# The peer in a window of the same size; its title is whatever it chooses.
open_peer() {
    local name=$1 file=$2 pid window=""
    shift 2
    "$peer" "$file" >"$W/peer.log" 2>&1 &
    pid=$!
    track "$pid"
    local end=$((SECONDS + 60))
    while [ -z "$window" ] && [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.2
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
    done
    [ -n "$window" ] || { log "$peer showed no window"; exit 1; }
    sleep 2
    xdotool windowsize "$window" 800 600
    xdotool windowmove "$window" 0 0
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    keys "$@"
    keep_place "$name" "$window"
}

open_place "short line of a 2 MB file" "$D/short-lines.txt" ctrl+End
open_place "end of a 2-million-character line" "$D/one-line.txt" ctrl+End
open_place "middle of a 2-million-character line" "$D/two-halves.txt" ctrl+Home End Delete
[ -z "$peer" ] || open_peer "$(basename "$peer"), short line of a 2 MB file" "$D/short-lines.txt" ctrl+End

per_round=$(((count + rounds - 1) / rounds))
for ((round = 1; round <= rounds; round++)); do
    for i in "${!windows[@]}"; do
        # One window on screen at a time, each in its turn.
        xdotool windowactivate --sync "${windows[i]}" >/dev/null 2>&1
        sleep 1
        "$tool" "${windows[i]}" a "$per_round" | sed '$d' >>"$W/latencies-$i" || exit 1
        xdotool windowminimize --sync "${windows[i]}"
    done
done

# pick FILE FRACTION: the value at that fraction of the sorted latencies.
pick() {
    sort -n "$1" | awk -v f="$2" '{ v[NR] = $1 } END { i = int(f * (NR - 1) + 1.5); if (i > NR) i = NR; print v[i] }'
}
medians=()
for i in "${!windows[@]}"; do
    medians+=("$(pick "$W/latencies-$i" 0.5)")
    printf '%-38s median %.3f ms  p95 %.3f ms  (%d keys)\n' "${names[i]}" "${medians[i]}" \
        "$(pick "$W/latencies-$i" 0.95)" "$(wc -l <"$W/latencies-$i")"
done
awk -v s="${medians[0]}" -v e="${medians[1]}" -v m="${medians[2]}" \
    'BEGIN { printf "long line / short line (medians): end %.2fx, middle %.2fx\n", e / s, m / s }'
