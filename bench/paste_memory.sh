#!/usr/bin/env bash
# Pastes text that another program (xclip, which sends it in pieces) holds on
# the clipboard into the real editor in a headless X session, and prints the
# time from Ctrl+V until the editor is idle again, with the memory the paste
# took at its peak over the text's size.
# Usage: bench/paste_memory.sh BUILT-EDITOR [MIB] [RUNS]
# Needs what the real-window tests need (Xvfb, openbox, xdotool, xclip).
top=$(cd "$(dirname "$0")/.." && pwd)
mib=${2:-500}
runs=${3:-3}
. "$top/tests/e2e/lib.sh" "$1"

status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$APP_PID/status"; }
read_ticks() {
    local fields
    read -r -a fields <"/proc/$APP_PID/stat" 2>/dev/null || { TICKS=; return; }
    TICKS=$((fields[13] + fields[14]))
}

text="$W/paste-$mib"
yes $'0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 a\r' |
    head -c $((mib * 1048576)) >"$text"
for ((run = 1; run <= runs; run++)); do
    new_app_dir
    start_app || exit 1
    clip_set_file "$text"
    focus_main
    sleep 1
    before_kb=$(status_kb VmHWM)
    read_ticks
    idle_ticks=$TICKS
    start=$(date +%s%N)
    keys ctrl+v
    last=$start
    ticks=$idle_ticks
    # Idle: no CPU time for a second after it has risen.
    while :; do
        sleep 0.01
        read_ticks
        now=$(date +%s%N)
        if [ "$TICKS" != "$ticks" ]; then
            ticks=$TICKS
            last=$now
        elif [ "$ticks" != "$idle_ticks" ] && [ $(((now - last) / 1000000)) -ge 1000 ]; then
            break
        fi
    done
    peak_kb=$(status_kb VmHWM)
    awk -v run="$run" -v ms=$(((last - start) / 1000000)) -v b="$before_kb" -v p="$peak_kb" -v m="$mib" 'BEGIN {
        printf "%d MiB paste, run %d: Ctrl+V to idle %d ms; peak %.0f MiB, %.0f MiB before the paste: the paste took %.2fx the text\n",
            m, run, ms, p / 1024, b / 1024, (p - b) / 1024 / m }'
    kill_app
done
