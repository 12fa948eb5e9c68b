#!/usr/bin/env bash
# Opens files in the real editor through File > Open in a headless X session
# and prints the time from Return in the dialog until the editor is idle again
# (its CPU time stops growing), with the peak resident memory. Beside it: the
# same for the file's UTF-8 twin (the same text saved as UTF-8) where one is
# given, and the two floors, fresh processes that read the file into fresh
# memory and count its line feeds (bench/open_floor, built beside the editor),
# one with the kernel's small pages and one with huge pages asked for. Every
# process starts after the memory freed before it has been left alone for
# REST seconds (10 unless QUORVEL_BENCH_REST says otherwise), as a fresh
# editor meets it. The peak is also given over the larger of the file and its
# twin (the text in UTF-8), beside what
# Qt alone holds after the same dialog (bench/memory_floor, driven the same way).
# BUILT-EDITOR may be several builds joined by commas (an older one, then a
# newer): each file is then opened in each of them in turn, in the same rounds.
# Usage: bench/open_window.sh BUILT-EDITOR[,BUILT-EDITOR...] RUNS FILE[,TWIN]...
# Needs what the real-window tests need (Xvfb, openbox, xdotool, xclip).
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 BUILT-EDITOR[,BUILT-EDITOR...] RUNS FILE[,TWIN]..."
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
IFS=, read -r -a editors <<<"$1"
editor=${editors[0]}
runs=$2
shift 2
entries=("$@")
rest=${QUORVEL_BENCH_REST:-10}
floor_tool="$(dirname "$(readlink -f "$editor")")/bench/open_floor"
memory_tool="$(dirname "$(readlink -f "$editor")")/bench/memory_floor"
[ -x "$floor_tool" ] || { echo "build the open_floor target first ($floor_tool)" >&2; exit 2; }
[ -x "$memory_tool" ] || { echo "build the memory_floor target first ($memory_tool)" >&2; exit 2; }
for entry in "${entries[@]}"; do
    for f in ${entry//,/ }; do
        [ -r "$f" ] || { echo "cannot read $f" >&2; exit 2; }
    done
done
. "$top/tests/e2e/lib.sh" "$editor"

# Without a process per poll, so that polling takes no core from the editor.
read_ticks() {
    local fields
    read -r -a fields <"/proc/$APP_PID/stat" 2>/dev/null || { TICKS=; return; }
    TICKS=$((fields[13] + fields[14]))
}
read_ms() { MS=$((${EPOCHREALTIME/./} / 1000)); }
status_kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$APP_PID/status"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
file_mib() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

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

# floor_ms FILE small|huge: the floor's time, after the rest.
floor_ms() {
    sleep "$rest"
    local start
    start=$(date +%s%N)
    "$floor_tool" "$1" "$2" >/dev/null
    echo $((($(date +%s%N) - start) / 1000000))
}

# open_ms EDITOR FILE: opens it in a fresh editor after the rest; sets OPEN_MS and PEAK (MiB).
open_ms() {
    sleep "$rest"
    E2E_BIN=$(readlink -f "$1")
    shift
    new_app_dir
    start_app || exit 1
    file_dialog o 開く || { log "no open dialog"; exit 1; }
    keys ctrl+a
    type_text "$1"
    sleep 0.5
    read_ticks
    local before=$TICKS start last ticks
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
    OPEN_MS=$((last - start))
    PEAK=$(mib "$(status_kb VmHWM)")
    kill_app
}

declare -A samples
for ((run = 1; run <= runs; run++)); do
    for i in "${!entries[@]}"; do
        file=$(readlink -f "${entries[i]%%,*}")
        twin=
        [[ ${entries[i]} == *,* ]] && twin=$(readlink -f "${entries[i]#*,}")
        small=$(floor_ms "$file" small)
        huge=$(floor_ms "$file" huge)
        samples[$i,small]+="$small "
        samples[$i,huge]+="$huge "
        line="$(basename "$file") run $run: floors $small ms (4 KiB) and $huge ms (huge)"
        for e in "${!editors[@]}"; do
            open_ms "${editors[e]}" "$file"
            samples[$i,$e,ours]+="$OPEN_MS "
            samples[$i,$e,peak]+="$PEAK "
            line+="; editor $((e + 1)) $OPEN_MS ms (peak $PEAK MB)"
            if [ -n "$twin" ]; then
                open_ms "${editors[e]}" "$twin"
                samples[$i,$e,twin]+="$OPEN_MS "
                line+=", its UTF-8 twin $OPEN_MS ms"
            fi
        done
        log "$line"
    done
done

printf '\nMedians of %d runs, %d s of rest before each process; ms, MB = MiB. Qt alone after the same dialog: %s MB\n' \
    "$runs" "$rest" "$qt_floor"
printf '%-26s | %6s | %7s | %7s | %7s | %6s | %8s | %8s | %7s | %7s | %8s\n' file editor MB ours twin xtwin '4 KiB' huge xfloor 'peak MB' '- larger'
for i in "${!entries[@]}"; do
    file=${entries[i]%%,*}
    m() { printf '%s\n' ${samples[$1]} | median; }
    small=$(m "$i,small")
    huge=$(m "$i,huge")
    better=$((small < huge ? small : huge))
    larger=$(file_mib "$file")
    [[ ${entries[i]} == *,* ]] && larger=$(awk -v a="$larger" -v b="$(file_mib "${entries[i]#*,}")" 'BEGIN { print (a > b) ? a : b }')
    for e in "${!editors[@]}"; do
        ours=$(m "$i,$e,ours")
        twin=- xtwin=-
        if [ -n "${samples[$i,$e,twin]:-}" ]; then
            twin=$(m "$i,$e,twin")
            xtwin=$(ratio "$ours" "$twin")
        fi
        peak=$(m "$i,$e,peak")
        printf '%-26s | %6s | %7s | %7s | %7s | %6s | %8s | %8s | %7s | %7s | %8s\n' "$(basename "$file")" "$((e + 1))" \
            "$(file_mib "$file")" "$ours" "$twin" "$xtwin" "$small" "$huge" "$(ratio "$ours" "$better")" "$peak" \
            "$(awk -v p="$peak" -v f="$larger" 'BEGIN { printf "%.1f", p - f }')"
    done
done
