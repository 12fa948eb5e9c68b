#!/bin/bash
# Logging out through a real X session manager (xsm): the editor ends at once,
# with exit code 0, without the close question and without writing its settings.
source "$(dirname "$0")/lib.sh"

command -v xsm >/dev/null && command -v iceauth >/dev/null || { log "xsm or iceauth missing"; exit 77; }

# click_at WINDOW DX DY: a click at an offset from the window's top-left corner.
click_at() {
    local x y
    x=$(xwininfo -id "$1" | awk '/Absolute upper-left X:/ {print $4}')
    y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y:/ {print $4}')
    xdotool mousemove $((x + $2)) $((y + $3)) sleep 0.2 click 1
}

# log_out HOW: xsm's Shutdown menu, "Immediately" (the manager's "die" alone) or
# "With Checkpoint" (save-yourself first, as a desktop's log-out does).
log_out() {
    local manager=$1 how=$2 x y
    x=$(xwininfo -id "$manager" | awk '/Absolute upper-left X:/ {print $4}')
    y=$(xwininfo -id "$manager" | awk '/Absolute upper-left Y:/ {print $4}')
    # Shutdown is a menu button: press, move onto the item, release.
    local item=102
    [ "$how" = checkpoint ] && item=76
    xdotool mousemove $((x + 142)) $((y + 48)) mousedown 1 sleep 0.8 \
        mousemove $((x + 144)) $((y + item)) sleep 0.3 mouseup 1
    if [ "$how" = checkpoint ]; then
        local dialog=""
        poll 10 eval 'dialog=$(xdotool search --onlyvisible --name "^Shutdown\$" | head -n1); [ -n "$dialog" ]' ||
            { fail "xsm showed no Shutdown dialog"; return 1; }
        xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
        xdotool type --delay 50 logout
        click_at "$dialog" 48 136
    fi
}

for how in immediately checkpoint; do
    new_app_dir
    # xsm starts the editor itself; a wrapper reports how it ended.
    cat >"$APP_DIR/run.sh" <<EOF
#!/bin/bash
"$APP_DIR/quorvel" >"$APP_DIR/stdout" 2>"$APP_DIR/stderr"
echo \$? >"$APP_DIR/rc"
EOF
    chmod +x "$APP_DIR/run.sh"
    session_home="$W/session-$how"
    mkdir -p "$session_home"
    echo "$APP_DIR/run.sh" >"$session_home/.xsmstartup"
    (cd "$session_home" && HOME="$session_home" exec xsm >"$W/xsm-$how.log" 2>&1) &
    track $!

    WIN=""
    poll 20 eval 'WIN=$(xdotool search --onlyvisible --name "^Quorvel\$" | head -n1); [ -n "$WIN" ]' ||
        { fail "$how: the editor did not start in the session"; continue; }
    APP_PID=$(xdotool getwindowpid "$WIN")
    MANAGER=""
    poll 10 eval 'MANAGER=$(xdotool search --onlyvisible --name "^xsm: " | head -n1); [ -n "$MANAGER" ]' ||
        { fail "$how: no xsm window"; continue; }

    focus_main
    type_text 'unsaved text'
    log_out "$MANAGER" "$how"
    if poll 15 test -e "$APP_DIR/rc"; then
        check_eq "$how: exit code after the session ended" "$(cat "$APP_DIR/rc")" 0
    else
        fail "$how: the editor still runs after the session ended"
        shot "session-$how"
        box_visible '^確認$' && fail "$how: the close question was asked"
    fi
    [ -e "$INI" ] && fail "$how: the session end wrote the settings file" || pass "$how: no settings written"
    alive && kill "$APP_PID"
done

finish
