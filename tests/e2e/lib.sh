# Shared harness for the real-window tests: sourced by each script, which is
# called with the built editor as its first argument.
set -u

E2E_BIN=$(readlink -f "${1:?usage: $0 /path/to/quorvel}")
E2E_NAME=$(basename "$0" .sh)
# Screenshots and logs that outlive the run land beside the CTest working directory.
E2E_OUT="$PWD/$E2E_NAME-out"
rm -rf "$E2E_OUT"
mkdir -p "$E2E_OUT"

W=$(mktemp -d /tmp/quorvel-e2e.XXXXXX)
chmod 0711 "$W"
E2E_PIDS=()
E2E_FAILED=0
E2E_RUN=0

export HOME="$W/home" XDG_CONFIG_HOME="$W/home/.config" XDG_RUNTIME_DIR="$W/runtime"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE QT_IM_MODULE XMODIFIERS GTK_IM_MODULE WAYLAND_DISPLAY SESSION_MANAGER
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"

e2e_cleanup() {
    local i
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${E2E_PIDS[i]}" 2>/dev/null
    done
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        wait "${E2E_PIDS[i]}" 2>/dev/null
    done
    rm -rf "$W"
}
trap e2e_cleanup EXIT
trap 'exit 2' INT TERM HUP

log() { printf '%s\n' "$*" >&2; }

fail() {
    E2E_FAILED=1
    log "FAIL: $*"
}

pass() { log "ok: $*"; }

# check DESCRIPTION ACTUAL EXPECTED
check_eq() {
    if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: got [$2], expected [$3]"; fi
}

# check_bytes DESCRIPTION FILE EXPECTED-PRINTF-FORMAT
check_bytes() {
    local want="$W/want.$RANDOM"
    printf "$3" >"$want"
    if [ -f "$2" ] && cmp -s "$2" "$want"; then
        pass "$1"
    elif [ -f "$2" ]; then
        fail "$1: bytes differ; got: $(od -An -c "$2" | head -c 600 | tr -s ' \n' ' ') expected: $(od -An -c "$want" | tr -s ' \n' ' ')"
    else
        fail "$1: $2 does not exist"
    fi
}

finish() {
    if [ "$E2E_FAILED" -ne 0 ]; then
        log "$E2E_NAME: FAILED"
        exit 1
    fi
    log "$E2E_NAME: passed"
    exit 0
}

# poll DEADLINE-SECONDS COMMAND...: true as soon as COMMAND succeeds.
poll() {
    local end=$((SECONDS + $1))
    shift
    while :; do
        "$@" && return 0
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

track() { E2E_PIDS+=("$1"); }

start_x() {
    local n
    for ((n = 90; n < 190; n++)); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$W/xvfb.log" 2>&1 &
        local xpid=$!
        local end=$((SECONDS + 15))
        while kill -0 "$xpid" 2>/dev/null && ! DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; do
            [ "$SECONDS" -ge "$end" ] && break
            sleep 0.1
        done
        if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
            track "$xpid"
            export DISPLAY=":$n"
            break
        fi
        # Lost a race for this number: try the next one.
        kill "$xpid" 2>/dev/null
        wait "$xpid" 2>/dev/null
    done
    [ -n "${DISPLAY:-}" ] || { log "no X server could be started"; exit 1; }
    rm -f "$W/wm-ready"
    openbox --startup "touch $W/wm-ready" >"$W/openbox.log" 2>&1 &
    track $!
    poll 15 test -e "$W/wm-ready" || { log "openbox did not start"; exit 1; }
}

# new_app_dir: a fresh folder holding a copy of the editor (APP_EXE); settings go beside it.
E2E_APPS=0
new_app_dir() {
    E2E_APPS=$((E2E_APPS + 1))
    APP_DIR="$W/app$E2E_APPS"
    mkdir -p "$APP_DIR"
    APP_EXE="$APP_DIR/quorvel"
    cp "$E2E_BIN" "$APP_EXE"
    INI="$APP_DIR/quorvel.ini"
}

# start_app [PREFIX-COMMAND...]: runs APP_EXE, with its output in APP_DIR, and waits
# for its main window.
start_app() {
    "$@" "$APP_EXE" >"$APP_DIR/stdout" 2>"$APP_DIR/stderr" &
    APP_PID=$!
    track "$APP_PID"
    WIN=""
    local end=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$APP_PID" 2>/dev/null; do
        WIN=$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Quorvel$' 2>/dev/null | head -n1)
        [ -n "$WIN" ] && break
        sleep 0.1
    done
    if [ -z "$WIN" ]; then
        fail "main window titled Quorvel did not appear (stderr: $(head -c 500 "$APP_DIR/stderr"))"
        return 1
    fi
    focus_main
}

focus_main() {
    xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
    poll 5 is_active "$WIN"
}

is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# find_box TITLE-REGEX [DEADLINE [OTHER-WINDOW]]: sets BOX to a visible window of the app
# with that title, other than the main window and OTHER-WINDOW.
find_box() {
    BOX=""
    local end=$((SECONDS + ${2:-10}))
    while :; do
        BOX=$(xdotool search --onlyvisible --pid "$APP_PID" --name "$1" 2>/dev/null |
            grep -vx -e "$WIN" -e "${3:-$WIN}" | head -n1)
        [ -n "$BOX" ] && return 0
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

activate_box() {
    xdotool windowactivate --sync "$BOX" >/dev/null 2>&1
    poll 5 is_active "$BOX"
}

box_visible() {
    xdotool search --onlyvisible --pid "$APP_PID" --name "$1" 2>/dev/null | grep -vxq "$WIN"
}

# box_gone TITLE-REGEX: waits until no such window is visible.
box_gone() {
    local end=$((SECONDS + ${2:-10}))
    while box_visible "$1"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

win_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }

# win_gone ID [DEADLINE]: waits until that window is no longer shown.
win_gone() {
    local end=$((SECONDS + ${2:-10}))
    while win_viewable "$1"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

# Gives a condition that must NOT happen a fair chance to happen.
settle() { sleep "${1:-0.7}"; }

alive() { kill -0 "$APP_PID" 2>/dev/null; }

# wait_exit [DEADLINE]: sets APP_RC to the exit code, or returns 1 if still running.
wait_exit() {
    local end=$((SECONDS + ${1:-15}))
    while alive; do
        [ "$SECONDS" -ge "$end" ] && { APP_RC=""; return 1; }
        sleep 0.1
    done
    wait "$APP_PID"
    APP_RC=$?
}

# close_confirmed: Alt+F4, then Yes on the Confirmation box; expects exit 0.
close_confirmed() {
    focus_main
    xdotool key --clearmodifiers alt+F4
    if ! find_box '^確認$'; then
        fail "confirmation box did not appear on Alt+F4"
        return 1
    fi
    activate_box
    keys Return
    if ! wait_exit 15; then
        fail "editor still running after Yes"
        return 1
    fi
    check_eq "exit code after a confirmed close" "$APP_RC" 0
}

# kill_app: ends a still-running editor without asking it anything.
kill_app() {
    if alive; then
        kill "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
}

# outer_rect WIN: prints "X Y W H" of the window manager's frame around WIN.
outer_rect() {
    local parent root
    root=$(xwininfo -root | awk '/Window id:/ {print $4}')
    parent=$1
    # Walk up to the child of the root: that is the frame openbox reparented the client into.
    while :; do
        local up
        up=$(xwininfo -tree -id "$parent" | awk '/Parent window id:/ {print $4}')
        [ "$up" = "$root" ] && break
        parent=$up
    done
    xwininfo -id "$parent" | awk '
        /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
        /Border width:/ {b=$3} /^ *Width:/ {w=$2} /^ *Height:/ {h=$2}
        END {print x-0, y-0, w+2*b, h+2*b}'
}

# Clipboard. Writers run in the foreground (-quiet) so each one has a pid to end.
clip_set_file() {
    xclip -quiet -selection clipboard -i "$1" >/dev/null 2>&1 &
    track $!
    # Until xclip owns the selection, the previous owner would still answer.
    poll 5 clip_is "$1" || log "warning: the clipboard did not take the new text"
}
# A clipboard owner that never answers would hold xclip forever.
clip_is() { timeout 5 xclip -o -selection clipboard 2>/dev/null | cmp -s - "$1"; }
# clip_set TEXT: puts TEXT on the clipboard as it is; give line breaks as $'\n'.
clip_set() {
    local f="$W/clip.$RANDOM"
    printf '%s' "$1" >"$f"
    clip_set_file "$f"
}

# clip_via FILE KEYS...: presses KEYS and stores what they put on the clipboard in FILE;
# fails (FILE empty) when they put nothing there.
clip_via() {
    local out=$1 sentinel="@@sentinel$RANDOM@@"
    shift
    clip_set "$sentinel"
    keys "$@"
    local end=$((SECONDS + 5))
    while :; do
        timeout 5 xclip -o -selection clipboard >"$out" 2>/dev/null
        [ "$(cat "$out")" != "$sentinel" ] && return 0
        [ "$SECONDS" -ge "$end" ] && { : >"$out"; return 1; }
        sleep 0.1
    done
}

# read_text FILE: the whole text area, through select-all and the menu's Copy.
read_text() {
    focus_main
    clip_via "$1" ctrl+a ctrl+c
}

# check_text DESCRIPTION EXPECTED-PRINTF-FORMAT: whole text area equals these bytes.
check_text() {
    local got="$W/text.$RANDOM"
    read_text "$got" || { fail "$1: nothing came back through the clipboard"; return; }
    check_bytes "$1" "$got" "$2"
}

keys() { xdotool key --clearmodifiers --delay 40 "$@"; }
type_text() { xdotool type --clearmodifiers --delay 30 "$1"; }

# File dialogs.
# file_dialog MENU-LETTER TITLE: opens File > Open (o) or Save As (s); sets DLG.
file_dialog() {
    focus_main
    keys alt+f
    sleep 0.3
    keys "$1"
    DLG=""
    find_box "^$2\$" && DLG=$BOX && activate_box
}

# enter_name PATH: replaces the dialog's name field with PATH and accepts.
# Non-ASCII paths go in through the clipboard, which types them exactly.
enter_name() {
    keys ctrl+a
    if LC_ALL=C grep -q '[^ -~]' <<<"$1"; then
        clip_set "$1"
        keys ctrl+v
    else
        type_text "$1"
    fi
    sleep 0.3
    keys Return
}

# open_path PATH: File > Open, type PATH, Return; the dialog must close.
open_path() {
    file_dialog o 開く || { fail "File > Open showed no dialog titled 開く"; return 1; }
    enter_name "$1"
    win_gone "$DLG" 30 || { fail "the open dialog stayed after Return on $1"; keys Escape; return 1; }
}

# overwrite_answer KEY: answers the overwrite question raised over the save dialog.
overwrite_answer() {
    if find_box '^名前を付けて保存$' 10 "$DLG"; then
        local q=$BOX
        activate_box
        keys "$1"
        win_gone "$q" || fail "the overwrite question stayed after $1"
    else
        fail "no overwrite question for an existing file"
        return 1
    fi
}

shot() { import -window "${2:-root}" "$E2E_OUT/$1.png" 2>/dev/null || true; }

[ -n "${E2E_NO_X:-}" ] || start_x
