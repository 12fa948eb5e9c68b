#!/usr/bin/env bash
# How fast another program gets the editor's copy of a whole file: the file is
# opened through File > Open, Select All and Copy are pressed, and `xclip -o`
# reads the clipboard, timed from its start to its end, RUNS times. A peer
# editor (a command that opens the file it is given, such as `geany -i`) may
# follow; it gets the same keys, Ctrl+A and Ctrl+C, in its own window.
# Usage: bench/clipboard_serve.sh BUILT-EDITOR FILE [RUNS [PEER-COMMAND]]
# Needs what the real-window tests need (Xvfb, openbox, xdotool, xclip).
top=$(cd "$(dirname "$0")/.." && pwd)
file=$(readlink -f "${2:?usage: $0 BUILT-EDITOR FILE [RUNS [PEER-COMMAND]]}")
runs=${3:-5}
peer=${4:-}
. "$top/tests/e2e/lib.sh" "$1"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# read_clipboard NAME: times `xclip -o` RUNS times, checks the size and prints the median.
read_clipboard() {
    local times=() run start bytes
    for ((run = 1; run <= runs; run++)); do
        start=$(now_ms)
        bytes=$(timeout 60 xclip -o -selection clipboard | wc -c)
        times+=($(($(now_ms) - start)))
    done
    printf '%s: xclip -o of %s bytes, %s ms (runs: %s)\n' "$1" "$bytes" "$(printf '%s\n' "${times[@]}" | median)" "${times[*]}"
}

start_x

new_app_dir
start_app || exit 1
file_dialog o 開く || { log "no open dialog"; exit 1; }
keys ctrl+a
type_text "$file"
keys Return
win_gone "$DLG" 60 || { log "the dialog stayed"; exit 1; }
focus_main
keys ctrl+a ctrl+c
sleep 1
read_clipboard Quorvel
kill_app

if [ -n "$peer" ]; then
    $peer "$file" >/dev/null 2>&1 &
    peer_pid=$!
    track "$peer_pid"
    peer_win=
    for ((i = 0; i < 600; i++)); do
        sleep 0.1
        peer_win=$(xdotool search --onlyvisible --pid "$peer_pid" 2>/dev/null | head -n1)
        [ -n "$peer_win" ] && break
    done
    [ -n "$peer_win" ] || { log "no window of $peer"; exit 1; }
    # Until its CPU time stops growing: the file is loaded.
    sleep 3
    xdotool windowactivate --sync "$peer_win" >/dev/null 2>&1
    keys ctrl+a ctrl+c
    sleep 2
    read_clipboard "$peer"
    kill "$peer_pid" 2>/dev/null
fi
