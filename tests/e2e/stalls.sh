#!/bin/bash
# What could freeze the editor for good, as root and as an ordinary user: the
# Open dialog over /proc and over a FUSE folder whose files never answer a
# read must stay responsive and must not read them; an editor stuck in such a
# read (the user opened one) still ends on SIGTERM within 2 s, with exit code
# 0 and no settings written.
need_skip=""
[ -c /dev/fuse ] || need_skip+=" /dev/fuse"
command -v fusermount3 >/dev/null || need_skip+=" fusermount3 (fuse3)"
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || need_skip+=" python3-fusepy"
if [ -n "$need_skip" ]; then
    echo "skipped: missing$need_skip"
    exit 77
fi
[ "$(id -u)" -eq 0 ] || { echo "skipped: mounting the test file system needs root"; exit 77; }

source "$(dirname "$0")/lib.sh"

READS="$W/reads"
FS_PID=""
MOUNTS=()
# A read that never returns keeps the file system from ending on SIGTERM.
trap 'for m in "${MOUNTS[@]}"; do fusermount3 -u -z "$m" 2>/dev/null; done; kill -KILL $FS_PID 2>/dev/null; e2e_cleanup' EXIT

# mount_fs: a fresh instance of the test file system at MNT, each run its
# own, so that a read left waiting in one cannot hold the next.
mount_fs() {
    if [ -n "$FS_PID" ]; then
        fusermount3 -u -z "$MNT"
        kill -KILL "$FS_PID"
        wait "$FS_PID" 2>/dev/null
    fi
    MNT="$W/fuse${#MOUNTS[@]}"
    MOUNTS+=("$MNT")
    mkdir -p "$MNT"
    : >"$READS"
    chmod 0666 "$READS"
    /usr/bin/python3 "$(dirname "$0")/stalled_fs.py" "$MNT" "$READS" >>"$E2E_OUT/fs.log" 2>&1 &
    FS_PID=$!
    if ! poll 10 mountpoint -q "$MNT"; then
        log "the FUSE file system did not mount here (see fs.log): skipped"
        exit 77
    fi
}

# responsive WHAT TEXT: the editor still takes keys: the dialog goes on Esc
# (a first one may close the name field's completion list), and typing
# reaches the text area.
responsive() {
    local tries
    for tries in 1 2 3; do
        keys Escape
        win_gone "$DLG" 3 && break
    done
    win_viewable "$DLG" && { fail "$1: the dialog stayed after Esc"; return 1; }
    focus_main
    keys ctrl+a
    type_text "$2"
    check_text "$1: the editor answers" "$2"
}

# browse PATH: File > Open, PATH typed and Return, so that the dialog lists it.
browse() {
    file_dialog o 開く || { fail "File > Open showed no dialog"; return 1; }
    enter_name "$1"
    sleep 2
}

run_as() {
    local who=$1
    shift
    mount_fs
    new_app_dir
    start_app "$@" || return
    # /proc: the dialog lists it, and then its folder of the editor's own.
    browse /proc/ && browse_self=ok
    if [ -n "${browse_self:-}" ]; then
        type_text "self/"
        keys Return
        sleep 1
        responsive "$who, the Open dialog over /proc" proc
    fi
    # The FUSE folder, listed twice: a dialog whose lister were stuck would hang on closing.
    for round in 1 2; do
        browse "$MNT/" && responsive "$who, the Open dialog over a folder of stalled files ($round)" "fuse$round"
    done
    check_eq "$who: the dialogs read no listed file" "$(cat "$READS")" ""

    # The user opens a stalled file: the editor waits in its read.
    open_path "$MNT/stalled.txt"
    poll 10 grep -q '^/stalled.txt$' "$READS" || fail "$who: opening the stalled file read nothing"
    local started=$(date +%s%N)
    kill -TERM "$APP_PID"
    if wait_exit 5; then
        local took=$((($(date +%s%N) - started) / 1000000))
        check_eq "$who: exit code after SIGTERM while stuck in a read" "$APP_RC" 0
        [ "$took" -le 2000 ] && pass "$who: SIGTERM ended the stuck editor in $took ms" ||
            fail "$who: SIGTERM took $took ms to end the stuck editor"
    else
        fail "$who: the stuck editor still runs after SIGTERM"
        kill -KILL "$APP_PID"
    fi
    [ -e "$INI" ] && fail "$who: SIGTERM wrote the settings file" || pass "$who: no settings written"
}

run_as root

if setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    NOBODY_HOME="$W/nobody-home"
    mkdir -p "$NOBODY_HOME/runtime"
    chmod 0700 "$NOBODY_HOME/runtime"
    chown -R nobody:nogroup "$NOBODY_HOME"
    run_as nobody setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env HOME="$NOBODY_HOME" XDG_RUNTIME_DIR="$NOBODY_HOME/runtime" XDG_CONFIG_HOME="$NOBODY_HOME/.config"
else
    log "cannot run the editor as nobody here: the ordinary user's case is not checked"
fi

finish
