#!/bin/bash
# The mouse and the X11 keys in the real window, as Qt's own text widget takes
# them: a triple-click selects a line with its break, a drag-select held
# below the window keeps scrolling and selects lines that were never on
# screen, the middle button pastes the primary selection where it is
# released, and Ctrl+K, Ctrl+D and Ctrl+Shift+Insert do what they do in Qt's
# widget on X11.
source "$(dirname "$0")/lib.sh"

new_app_dir
printf '[Form]\r\nX=0\r\nY=0\r\nW=640\r\nH=300\r\n' >"$INI"
start_app || finish
numbered=""
for i in $(seq 0 199); do numbered+=$'\n'"line $i"; done
clip_set "first line here"$'\n\n'"third  and last$numbered"
keys ctrl+v ctrl+Home

# Where the first line is on screen: triple-click below the menu bar until one selects it.
X=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { print $4 }')
Y=$(xwininfo -id "$WIN" | awk '/Absolute upper-left Y/ { print $4 }')
H=$(xwininfo -id "$WIN" | awk '/Height:/ { print $2 }')
left=$((X + 60))
first=""
for dy in 24 28 32 36 40 44 48 52 56 60; do
    xdotool mousemove "$left" $((Y + dy)) click --repeat 3 --delay 60 1
    clip_via "$W/line" ctrl+c || continue
    if cmp -s "$W/line" <(printf 'first line here\r\n'); then
        first=$((Y + dy))
        break
    fi
done
[ -n "$first" ] && pass "a triple-click and Ctrl+C give the line with its break" ||
    fail "no triple-click selected the first line with its break (last copy: $(head -c 80 "$W/line"))"
[ -n "$first" ] || finish
# The first row that selected it may be the top margin, which is the text's start: go a little lower.
first=$((first + 8))

# Held 30 pixels below the window, the selection runs on past what was shown (about a dozen lines).
# A click on the selected line takes the selection away (a press on it would
# drag it); the press after it waits long enough to be a press of its own.
sleep 0.6
xdotool mousemove "$left" "$first" click 1
sleep 0.6
xdotool mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove "$left" $((first + step * 40))
    sleep 0.05
done
xdotool mousemove "$left" $((Y + H + 30))
sleep 1.5
xdotool mouseup 1
clip_via "$W/held" ctrl+c || fail "the held drag-select put nothing on the clipboard"
start=$(head -n 1 "$W/held" | tr -d '\r')
# From where it was pressed, inside the first line, on past what was on screen.
if [[ -n "$start" && "$start" != 'first line here' && 'first line here' == *"$start" ]] && grep -q '^line 40' "$W/held"; then
    pass "a drag-select held below the window selects lines that were not on screen ($(grep -c '' "$W/held") lines)"
else
    fail "the held drag-select gave $(grep -c '' "$W/held") lines: $(head -c 80 "$W/held" | tr '\r\n' '  ')"
fi

# The middle button pastes the primary selection where it is released.
keys ctrl+Home
printf 'MID' | xclip -quiet -selection primary -i >/dev/null 2>&1 &
track $!
poll 5 sh -c '[ "$(timeout 5 xclip -o -selection primary 2>/dev/null)" = MID ]' ||
    log "warning: the primary selection did not take the text"
xdotool mousemove "$left" "$first" mousedown 2
sleep 0.2
xdotool mousemove $((X + 4)) "$first" mouseup 2
keys ctrl+Home shift+End
clip_via "$W/middle" ctrl+c
check_eq "the middle button pastes the primary selection where it is released" "$(cat "$W/middle")" 'MIDfirst line here'

# X11's keys in Qt's widget: Ctrl+Shift+Insert pastes the primary selection,
# Ctrl+D deletes the next character, Ctrl+K the rest of the line.
keys ctrl+Home
printf 'PRI' | xclip -quiet -selection primary -i >/dev/null 2>&1 &
track $!
poll 5 sh -c '[ "$(timeout 5 xclip -o -selection primary 2>/dev/null)" = PRI ]' ||
    log "warning: the primary selection did not take the text"
keys ctrl+shift+Insert Home ctrl+d Right Right Right ctrl+k ctrl+Home shift+End
clip_via "$W/keys" ctrl+c
check_eq "Ctrl+Shift+Insert, Ctrl+D and Ctrl+K as in Qt's widget on X11" "$(cat "$W/keys")" 'RIM'

kill_app
finish
