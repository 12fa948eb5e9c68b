#!/bin/bash
# Without any display the editor explains itself on stderr and exits 1.
E2E_NO_X=1
source "$(dirname "$0")/lib.sh"

new_app_dir
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 30 "$APP_DIR/quorvel" >"$APP_DIR/stdout" 2>"$APP_DIR/stderr"
rc=$?
check_eq "exit code without a display" "$rc" 1
# Qt's own warnings may come first; the editor's description starts on a line of its own.
if grep -q '^quorvel: アプリケーションエラー' "$APP_DIR/stderr"; then
    pass "stderr holds the application error description"
else
    fail "no line starting 'quorvel: アプリケーションエラー' on stderr: $(head -c 400 "$APP_DIR/stderr")"
fi
[ -e "$INI" ] && fail "a settings file was written" || pass "no settings file"
finish
