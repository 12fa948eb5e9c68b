#!/bin/bash
# Japanese input through a real input method (fcitx5 with anthy) on a private session bus.
need_skip=""
for tool in fcitx5 fcitx5-remote dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null || need_skip+=" $tool"
done
compgen -G '/usr/lib/*/fcitx5/anthy.so' >/dev/null || need_skip+=" fcitx5-anthy"
compgen -G '/usr/lib/*/qt6/plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so' >/dev/null \
    || need_skip+=" fcitx5-frontend-qt6"
if [ -n "$need_skip" ]; then
    echo "skipped: missing packages:$need_skip"
    exit 77
fi

source "$(dirname "$0")/lib.sh"

mkdir -p "$XDG_CONFIG_HOME/fcitx5"
printf '[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=anthy\n\n[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n[Groups/0/Items/1]\nName=anthy\nLayout=\n\n[GroupOrder]\n0=Default\n' \
    >"$XDG_CONFIG_HOME/fcitx5/profile"
printf '[Behavior]\nActiveByDefault=True\n' >"$XDG_CONFIG_HOME/fcitx5/config"

{ read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
[ -n "${bus_pid:-}" ] || { log "no session bus could be started"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS
track "$bus_pid"

fcitx5 -D >"$E2E_OUT/fcitx5.log" 2>&1 &
track $!
bus_has_fcitx() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q 'boolean true'
}
poll 20 bus_has_fcitx || { fail "fcitx5 did not appear on the session bus (see fcitx5.log)"; finish; }

new_app_dir
start_app env QT_IM_MODULE=fcitx || finish

im_active() { [ "$(fcitx5-remote 2>/dev/null)" = 2 ] || { fcitx5-remote -o; false; }; }
poll 10 im_active || fail "the input method did not become active for the editor"
check_eq "active input method" "$(fcitx5-remote -n 2>/dev/null)" anthy

xdotool type --delay 60 nihon
keys space
sleep 0.3
keys Return
xdotool type --delay 60 nihongo
keys Return
sleep 0.3
shot after-input
check_text "converted and unconverted words committed through the input method" '日本にほんご'

keys ctrl+End ctrl+z
check_text "Ctrl+Z takes the last committed word back as one step" '日本'

# A commit that holds line breaks: fcitx5's clipboard list (Ctrl+;) commits the chosen
# entry through the input method. Its CR LF and lone CR must become the text's own breaks.
clip_set $'one\r\ntwo\rthree'
sleep 0.5
keys ctrl+End ctrl+semicolon
sleep 0.5
shot clipboard-list
keys 1
sleep 0.3
check_text "an input-method commit with CR LF and CR breaks lines like a paste" '日本one\r\ntwo\r\nthree'

kill_app
finish
