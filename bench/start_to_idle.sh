#!/usr/bin/env bash
# Start-up of the real editor in a headless X session with a window manager,
# 800 x 600, beside memory_floor (a bare Qt window with what the editor must
# load: its menus, Qt's Japanese texts, an empty QPlainTextEdit), in rounds of
# one start each, after the same rest: from the start to the last new pixels,
# and the processor time until then. Prints medians and the ratio.
# Usage: bench/start_to_idle.sh BUILT-EDITOR BUILD-FOLDER [ROUNDS]
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "${2:?usage: $0 BUILT-EDITOR BUILD-FOLDER [ROUNDS]}")
rounds=${3:-10}
. "$top/tests/e2e/lib.sh" "$1"

tool="$build/bench/start_to_idle"
floor="$build/bench/memory_floor"
new_app_dir
printf '[Form]\r\nX=0\r\nY=0\r\nW=800\r\nH=600\r\n' >"$INI"
# Fonts and the translation are read once before the rounds, as on a desktop that has run a Qt program.
"$tool" 300 "$APP_EXE" >/dev/null && "$tool" 300 "$floor" >/dev/null
for ((round = 1; round <= rounds; round++)); do
    sleep 1
    "$tool" 300 "$APP_EXE" >>"$W/editor"
    sleep 1
    "$tool" 300 "$floor" >>"$W/floor"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
e=$(awk '{print $1}' "$W/editor" | median)
f=$(awk '{print $1}' "$W/floor" | median)
ec=$(awk '{print $7}' "$W/editor" | median)
fc=$(awk '{print $7}' "$W/floor" | median)
printf 'editor       %7.1f ms to idle, %6.1f ms processor time\n' "$e" "$ec"
printf 'memory_floor %7.1f ms to idle, %6.1f ms processor time\n' "$f" "$fc"
awk -v e="$e" -v f="$f" 'BEGIN { printf "editor / floor: %.2fx\n", e / f }'
