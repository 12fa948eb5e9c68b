#!/bin/bash
# Every way of closing the window asks first; only Yes writes settings and exits 0.
source "$(dirname "$0")/lib.sh"

FRESH='[Form]\r\nX=0\r\nY=0\r\nW=320\r\nH=240\r\n[File]\r\nName=\r\n'

new_app_dir
start_app || finish
check_eq "no settings file is created at start-up" "$(ls "$APP_DIR")" "$(printf 'quorvel\nstderr\nstdout')"

xdotool key --clearmodifiers alt+F4
if find_box '^確認$'; then
    pass "Alt+F4 shows the confirmation box"
    shot confirmation
    activate_box
    keys Escape
    settle
    box_visible '^確認$' && pass "Esc leaves the box open" || fail "Esc closed the box"
    # A close request sent to the box itself is refused too.
    wmctrl -i -c "$BOX"
    settle
    box_visible '^確認$' && pass "a close request to the box is ignored" || fail "the box closed on a window-manager close request"
    alive || fail "the editor exited while the box was open"
    activate_box
    keys n
    box_gone '^確認$' && pass "n answers No" || fail "box still open after n"
    settle
    alive && pass "the window stays after No" || fail "the editor exited after No"
    [ -e "$INI" ] && fail "No wrote a settings file" || pass "No writes nothing"
else
    fail "Alt+F4 did not show the confirmation box"
fi

# File > Exit via the menu's keyboard access, then Alt+N.
focus_main
keys alt+f
sleep 0.3
keys x
if find_box '^確認$'; then
    pass "File > Exit shows the confirmation box"
    activate_box
    keys alt+n
    box_gone '^確認$' && pass "Alt+N answers No" || fail "box still open after Alt+N"
    settle
    alive || fail "the editor exited after Alt+N"
else
    fail "File > Exit did not show the confirmation box"
fi

# The close button of openbox's default title bar sits 11 px in from the frame's right edge,
# in the middle of the title bar, whose height follows the theme's font.
read -r fx fy fw _ <<<"$(outer_rect "$WIN")"
title=$(xprop -id "$WIN" _NET_FRAME_EXTENTS | cut -d= -f2 | cut -d, -f3 | tr -d ' ')
xdotool mousemove $((fx + fw - 11)) $((fy + ${title:-20} / 2)) click 1
if find_box '^確認$'; then
    pass "the title bar's close button shows the confirmation box"
    activate_box
    keys n
    box_gone '^確認$' || fail "box still open after n"
else
    fail "the title bar's close button did not show the confirmation box"
    shot title-bar-click
fi

# A window-manager close request (WM_DELETE_WINDOW through _NET_CLOSE_WINDOW), then Return = Yes.
wmctrl -i -c "$WIN"
if find_box '^確認$'; then
    pass "a window-manager close shows the confirmation box"
    activate_box
    keys Return
    if wait_exit 15; then
        check_eq "exit code after Return (Yes)" "$APP_RC" 0
        check_bytes "settings file after a fresh start" "$INI" "$FRESH"
    else
        fail "the editor is still running after Return"
    fi
else
    fail "wmctrl -c did not show the confirmation box"
fi
kill_app

# SIGTERM and SIGHUP end the editor at once, without asking or writing.
for sig in TERM HUP; do
    new_app_dir
    start_app || continue
    kill -s "$sig" "$APP_PID"
    if wait_exit 10; then
        check_eq "exit code after SIG$sig" "$APP_RC" 0
    else
        fail "the editor did not exit on SIG$sig"
    fi
    box_visible '^確認$' && fail "SIG$sig showed the confirmation box"
    [ -e "$INI" ] && fail "SIG$sig wrote a settings file" || pass "SIG$sig writes nothing"
    kill_app
done

# Saying Yes while the box shows a question from the Exit item also closes.
new_app_dir
start_app || finish
focus_main
keys alt+f
sleep 0.3
keys x
find_box '^確認$' && activate_box && keys alt+y
wait_exit 15 && check_eq "Alt+Y on the box from File > Exit exits 0" "$APP_RC" 0 || fail "Alt+Y did not close the editor"
[ -e "$INI" ] && pass "Yes writes the settings file" || fail "Yes wrote no settings file"

finish
