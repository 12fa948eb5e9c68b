#!/bin/bash
# Moving text with the mouse in the real window: a selection dragged to another
# place moves there, and one Undo puts it back, both places at once.
source "$(dirname "$0")/lib.sh"

new_app_dir
printf '[Form]\r\nX=0\r\nY=0\r\nW=640\r\nH=300\r\n' >"$INI"
start_app || finish
LINE0='MOVE these words along the first line, which is long enough to press on'
clip_set "$LINE0"$'\nsecond line\nthird'
keys ctrl+v

# Where the first line is on screen: click below the menu bar until a click lands on it.
X=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { print $4 }')
Y=$(xwininfo -id "$WIN" | awk '/Absolute upper-left Y/ { print $4 }')
left=$((X + 200))
first=""
for dy in 24 30 36 42 48 54 60; do
    xdotool mousemove "$left" $((Y + dy)) click 1
    sleep 0.2
    type_text '#'
    read_text "$W/probe"
    keys ctrl+z
    if head -n 1 "$W/probe" | grep -q '#'; then
        first=$((Y + dy))
        break
    fi
done
[ -n "$first" ] || { fail "no click landed on the first line"; finish; }

# Select the whole first line, press on it and drag it to the end of the third.
keys ctrl+Home shift+End
xdotool mousemove "$left" "$first" mousedown 1
for step in 1 2 3 4 5 6 8 10 12 14 16; do
    xdotool mousemove $((left + step * 20)) $((first + step * 4))
    sleep 0.05
done
xdotool mousemove $((X + 600)) $((first + 40))
sleep 0.3
xdotool mouseup 1
sleep 0.5
check_text "the dragged line moved to the end of the third" "\\r\\nsecond line\\r\\nthird$LINE0"
keys ctrl+z
check_text "one Undo puts the moved text back where it was" "$LINE0\\r\\nsecond line\\r\\nthird"

kill_app
finish
