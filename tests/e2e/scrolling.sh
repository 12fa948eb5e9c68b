#!/bin/bash
# Sideways scrolling in the real window moves what is already drawn instead of
# drawing it again: after typing and moving along a long line, the window must
# look exactly as it does once everything is drawn afresh.
source "$(dirname "$0")/lib.sh"

new_app_dir
printf '[Form]\r\nX=0\r\nY=0\r\nW=640\r\nH=300\r\n' >"$INI"
start_app || finish
line=""
for i in $(seq 1 40); do line+="word$i 日本語 "; done
clip_set "$line"$'\n'"second line of the text"$'\n'"third"
keys ctrl+v ctrl+Home End

# fresh_drawing NAME: the window's pixels now, and after a resize there and back has drawn it all again.
fresh_drawing() {
    local name=$1 width height
    shot "$name-moved" "$WIN"
    read -r width height < <(xwininfo -id "$WIN" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    xdotool windowsize "$WIN" $((width - 40)) "$height"
    sleep 0.3
    xdotool windowsize "$WIN" "$width" "$height"
    sleep 0.5
    shot "$name-fresh" "$WIN"
    compare -metric AE "$E2E_OUT/$name-moved.png" "$E2E_OUT/$name-fresh.png" /dev/null 2>&1
}

# Each attempt scrolls anew: the blinking caret may differ between two shots, a
# wrongly moved drawing would differ every time.
same=""
for attempt in 1 2 3 4 5; do
    keys End
    type_text 'abcdefghij'
    keys $(printf 'Left %.0s' $(seq 1 60))
    type_text 'XYZ'
    keys $(printf 'Right %.0s' $(seq 1 45))
    sleep 0.3
    differing=$(fresh_drawing "attempt$attempt")
    log "attempt $attempt: $differing pixels differ"
    if [ "$differing" = 0 ]; then
        same=$attempt
        break
    fi
done
[ -n "$same" ] && pass "the scrolled window shows what a fresh drawing shows" ||
    fail "the scrolled window differs from a fresh drawing in every attempt (see $E2E_OUT)"

kill_app
finish
