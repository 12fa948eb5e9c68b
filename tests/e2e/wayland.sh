#!/bin/bash
# In a real Wayland compositor (weston, headless, with XWayland) the editor runs on the
# session's X server when there is one, on Wayland when there is none, and on whatever
# the user named in QT_QPA_PLATFORM. Nothing is typed: headless weston has no input.
need_skip=""
command -v weston >/dev/null || need_skip+=" weston"
command -v Xwayland >/dev/null || need_skip+=" xwayland"
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null || need_skip+=" qt6-wayland"
if [ -n "$need_skip" ]; then
    echo "skipped: missing packages:$need_skip"
    exit 77
fi

E2E_NO_X=1
source "$(dirname "$0")/lib.sh"
unset DISPLAY XDG_SESSION_TYPE QT_QPA_PLATFORM

socket=quorvel-e2e-$$
weston --backend=headless-backend.so --xwayland --socket="$socket" >"$E2E_OUT/weston.log" 2>&1 &
track $!
weston_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$E2E_OUT/weston.log"; }
weston_ready() { [ -n "$(weston_display)" ]; }
poll 15 weston_ready || { fail "weston did not start with XWayland (see weston.log)"; finish; }
XW_DISPLAY=$(weston_display)

# run_editor NAME ENV...: starts a copy with WAYLAND_DEBUG on and gives it time to map
# its window; sets APP_PID, APP_DIR.
run_editor() {
    local name=$1
    shift
    new_app_dir
    env WAYLAND_DISPLAY="$socket" WAYLAND_DEBUG=client "$@" "$APP_EXE" >"$APP_DIR/stdout" 2>"$APP_DIR/stderr" &
    APP_PID=$!
    track "$APP_PID"
    poll 20 shown_somewhere || fail "$name: no window, neither on X nor on Wayland (stderr: $(tail -c 400 "$APP_DIR/stderr"))"
}
on_wayland() { grep -q 'xdg_toplevel@[0-9]*\.set_title("Quorvel")' "$APP_DIR/stderr"; }
x_window() { DISPLAY=$XW_DISPLAY xdotool search --onlyvisible --pid "$APP_PID" --name '^Quorvel$' 2>/dev/null | head -n1; }
shown_somewhere() { on_wayland || [ -n "$(x_window)" ]; }

end_editor() {
    kill -s TERM "$APP_PID"
    wait_exit 10 && check_eq "$1: exit code after SIGTERM" "$APP_RC" 0 || fail "$1: still running after SIGTERM"
}

run_editor "with XWayland" DISPLAY="$XW_DISPLAY"
if [ -n "$(x_window)" ] && ! on_wayland; then
    pass "with XWayland the window is an X11 window"
    check_eq "its class" "$(DISPLAY=$XW_DISPLAY xprop -id "$(x_window)" WM_CLASS)" 'WM_CLASS(STRING) = "quorvel", "quorvel"'
else
    fail "with XWayland the editor did not run on X11"
fi
end_editor "with XWayland"

run_editor "without X server"
if on_wayland; then
    pass "without an X server the editor runs on Wayland"
    grep -q 'xdg_toplevel@[0-9]*\.set_app_id("quorvel")' "$APP_DIR/stderr" &&
        pass "its app id names the launcher entry" || fail "app id is not quorvel"
else
    fail "without an X server the editor did not open a Wayland window"
fi
end_editor "without X server"

run_editor "user chose wayland" DISPLAY="$XW_DISPLAY" QT_QPA_PLATFORM=wayland
on_wayland && [ -z "$(x_window)" ] && pass "QT_QPA_PLATFORM=wayland is kept although XWayland answers" ||
    fail "QT_QPA_PLATFORM=wayland was overridden"
end_editor "user chose wayland"

finish
