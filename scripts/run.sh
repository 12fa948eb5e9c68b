#!/usr/bin/env bash
# Builds Quorvel and starts it. Without a display it starts a virtual one,
# runs the editor there and saves a screenshot of its window.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    install_missing_packages "${BUILD_PACKAGES[@]}"
    build_quorvel "$top"
    exec "$top/build/quorvel"
fi

install_missing_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}"
build_quorvel "$top"

display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
runtime=$(mktemp -d /tmp/quorvel-run.XXXXXX)
chmod 700 "$runtime"
started=()

# give_up MESSAGE LOG: says what went wrong with that log, and ends what this script started.
give_up() {
    echo "$1" >&2
    if [ -s "$2" ]; then
        echo "--- $2:" >&2
        cat "$2" >&2
    else
        echo "($2 is empty.)" >&2
    fi
    [ ${#started[@]} -gt 0 ] && kill "${started[@]}" 2>/dev/null
    exit 1
}

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$runtime/xvfb.log" 2>&1 &
xvfb=$!
started+=($xvfb)
# Another server answering on the same number is no use: ours must be running too.
for _ in $(seq 100); do
    kill -0 "$xvfb" 2>/dev/null || break
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
kill -0 "$xvfb" 2>/dev/null && xdpyinfo >/dev/null 2>&1 ||
    give_up "The virtual display $DISPLAY (Xvfb) did not start." "$runtime/xvfb.log"
openbox --startup "touch $runtime/wm-ready" >"$runtime/openbox.log" 2>&1 &
manager=$!
started+=($manager)
for _ in $(seq 100); do
    [ -e "$runtime/wm-ready" ] && break
    kill -0 "$manager" 2>/dev/null || break
    sleep 0.1
done
[ -e "$runtime/wm-ready" ] ||
    give_up "The window manager (openbox) did not start on $DISPLAY." "$runtime/openbox.log"

XDG_RUNTIME_DIR=$runtime "$top/build/quorvel" >"$runtime/quorvel.log" 2>&1 &
editor=$!
started+=($editor)
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$editor" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$editor" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    kill -0 "$editor" 2>/dev/null && state="is still running" || state="has ended"
    give_up "No Quorvel window appeared on the virtual display $DISPLAY; the editor $state." "$runtime/quorvel.log"
fi
sleep 0.5
screenshot=$top/build/quorvel-screenshot.png
client=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$client")
y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$client")
w=$(awk '/Width:/ {print $2}' <<<"$client")
h=$(awk '/Height:/ {print $2}' <<<"$client")
# The window manager's frame around the client: left, right, top, bottom.
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
IFS=, read -r left right above below <<<"${extents:-0,0,0,0}"
x=$((x - left)); y=$((y - above)); w=$((w + left + right)); h=$((h + above + below))
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$screenshot"
echo "Quorvel is running on the virtual display $DISPLAY (process $editor)."
echo "Screenshot of its window: $screenshot"
