#!/usr/bin/env bash
# Opens a file in the real editor through File > Open in a headless X session
# and prints the time from Return in the dialog until the editor is idle again
# (its CPU time stops growing), with the peak resident memory.
# Usage: bench/open_window.sh BUILT-EDITOR FILE [RUNS]
# Needs what the real-window tests need (Xvfb, openbox, xdotool, xclip).
top=$(cd "$(dirname "$0")/.." && pwd)
file=$(readlink -f "${2:?usage: $0 BUILT-EDITOR FILE [RUNS]}")
runs=${3:-3}
. "$top/tests/e2e/lib.sh" "$1"

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat" 2>/dev/null; }
status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$APP_PID/status"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

start_x
for ((run = 1; run <= runs; run++)); do
    new_app_dir
    start_app || exit 1
    file_dialog o 開く || { log "no open dialog"; exit 1; }
    keys ctrl+a
    type_text "$file"
    sleep 0.5
    before=$(cpu_ticks)
    start=$(now_ms)
    xdotool key Return
    last=$start
    ticks=$before
    # Idle: no CPU time for half a second after it has risen.
    while :; do
        sleep 0.005
        t=$(cpu_ticks)
        if [ "$t" != "$ticks" ]; then
            ticks=$t
            last=$(now_ms)
        elif [ "$ticks" != "$before" ] && [ $(($(now_ms) - last)) -ge 500 ]; then
            break
        fi
    done
    printf '%s run %d: Return to idle %d ms (CPU time resolution 10 ms), peak %d MB, resident %d MB\n' \
        "$(basename "$file")" "$run" $((last - start)) $(($(status_kb VmHWM) / 1024)) $(($(status_kb VmRSS) / 1024))
    shot "open-$run"
    kill_app
done
