#!/usr/bin/env bash
# Opens a file in the real editor through File > Open in a headless X session
# and prints the time from Return in the dialog until the editor is idle again
# (its CPU time stops growing), with the peak resident memory; beside it the
# floor, a fresh process that reads the same file into fresh memory and
# counts its line feeds (bench/open_floor, built beside the editor), and the
# ratio of the two, run by run and as medians. The peak is also given over
# the file's size, beside what Qt alone holds after the same dialog
# (bench/memory_floor, driven the same way).
# Usage: bench/open_window.sh BUILT-EDITOR FILE [RUNS]
# Needs what the real-window tests need (Xvfb, openbox, xdotool, xclip).
top=$(cd "$(dirname "$0")/.." && pwd)
file=$(readlink -f "${2:?usage: $0 BUILT-EDITOR FILE [RUNS]}")
runs=${3:-3}
floor_tool="$(dirname "$(readlink -f "$1")")/bench/open_floor"
memory_tool="$(dirname "$(readlink -f "$1")")/bench/memory_floor"
[ -x "$floor_tool" ] || { echo "build the open_floor target first ($floor_tool)" >&2; exit 2; }
[ -x "$memory_tool" ] || { echo "build the memory_floor target first ($memory_tool)" >&2; exit 2; }
. "$top/tests/e2e/lib.sh" "$1"

# Without a process per poll, so that polling takes no core from the editor.
read_ticks() {
    local fields
    read -r -a fields <"/proc/$APP_PID/stat" 2>/dev/null || { TICKS=; return; }
    TICKS=$((fields[13] + fields[14]))
}
read_ms() { MS=$((${EPOCHREALTIME/./} / 1000)); }
status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$APP_PID/status"; }

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
file_mib=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }')

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
opens=()
floors=()
overs=()
start_x

# Qt's share: the bare program after its Open dialog has been shown and cancelled.
new_app_dir
APP_EXE=$memory_tool
start_app || exit 1
file_dialog o 開く || { log "no open dialog in memory_floor"; exit 1; }
keys Escape
win_gone "$DLG" || { log "the dialog of memory_floor stayed"; exit 1; }
sleep 1
qt_floor=$(mib "$(status_kb VmHWM)")
kill_app
for ((run = 1; run <= runs; run++)); do
    floor_start=$(date +%s%N)
    "$floor_tool" "$file" >/dev/null
    floor_ms=$((($(date +%s%N) - floor_start) / 1000000))
    new_app_dir
    start_app || exit 1
    file_dialog o 開く || { log "no open dialog"; exit 1; }
    keys ctrl+a
    type_text "$file"
    sleep 0.5
    read_ticks
    before=$TICKS
    read_ms
    start=$MS
    xdotool key Return
    last=$start
    ticks=$before
    # Idle: no CPU time for half a second after it has risen.
    while :; do
        sleep 0.005
        read_ticks
        read_ms
        if [ "$TICKS" != "$ticks" ]; then
            ticks=$TICKS
            last=$MS
        elif [ "$ticks" != "$before" ] && [ $((MS - last)) -ge 500 ]; then
            break
        fi
    done
    peak=$(mib "$(status_kb VmHWM)")
    over=$(awk -v p="$peak" -v f="$file_mib" 'BEGIN { printf "%.1f", p - f }')
    printf '%s run %d: Return to idle %d ms (CPU time resolution 10 ms), floor %d ms, %.2fx; peak %s MB (the file + %s), resident %s MB\n' \
        "$(basename "$file")" "$run" $((last - start)) "$floor_ms" "$(awk -v a=$((last - start)) -v b="$floor_ms" 'BEGIN { print a / b }')" \
        "$peak" "$over" "$(mib "$(status_kb VmRSS)")"
    overs+=("$over")
    opens+=($((last - start)))
    floors+=("$floor_ms")
    shot "open-$run"
    kill_app
done
open_median=$(printf '%s\n' "${opens[@]}" | median)
floor_median=$(printf '%s\n' "${floors[@]}" | median)
awk -v o="$open_median" -v f="$floor_median" -v n="$(basename "$file")" \
    'BEGIN { printf "%s, medians: open %d ms, floor %d ms, %.2fx the floor\n", n, o, f, o / f }'
printf '%s is %s MB; the peak is the file + %s MB (median); Qt alone after the same dialog: %s MB\n' \
    "$(basename "$file")" "$file_mib" "$(printf '%s\n' "${overs[@]}" | median)" "$qt_floor"
