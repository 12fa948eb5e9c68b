#!/bin/bash
# Clipboard owners that never answer, stall a transfer in pieces or trickle
# it, or have gone: a paste costs about a second with the busy cursor, counts
# as no text (the selection still goes), and the editor goes on working. A
# large paste from a real owner arrives whole.
source "$(dirname "$0")/lib.sh"
OWNER_STUB=$2

new_app_dir
start_app || finish

# paste_from MODE EXPECTED: the stub owns the clipboard in MODE, Ctrl+V, then
# typing goes on; the text must then read EXPECTED.
paste_from() {
    local mode=$1 expected=$2
    "$OWNER_STUB" "$mode" >"$W/owner-$mode.out" 2>&1 &
    local owner=$!
    track "$owner"
    poll 5 grep -q owner "$W/owner-$mode.out" || { fail "$mode: the owner did not take the clipboard"; return; }
    focus_main
    keys ctrl+a
    type_text abc
    keys shift+Left
    local started=$(date +%s%N)
    keys ctrl+v
    type_text Z
    keys shift+Home
    # The editor offers a selection as the primary selection: once it shows
    # the text, the editor has taken the keys after the paste.
    primary_is() { [ "$(timeout 2 xclip -o -selection primary 2>/dev/null)" = "$expected" ]; }
    if poll 8 primary_is; then
        local waited=$((($(date +%s%N) - started) / 1000000))
        pass "$mode: the paste counted as no text and typing went on"
        if [ "$waited" -le 2500 ]; then pass "$mode: the editor answered again after $waited ms"
        else fail "$mode: the editor was stuck for $waited ms"; fi
    else
        fail "$mode: the editor did not take the keys after the paste (primary: $(timeout 2 xclip -o -selection primary 2>/dev/null | head -c 80))"
    fi
    # Reading the text back needs the clipboard, so the owner goes first.
    kill "$owner"
    wait "$owner" 2>/dev/null
    keys End
    check_text "$mode: nothing was pasted, the selection went" "$expected"
}

paste_from silent abZ
paste_from stall abZ
paste_from trickle abZ

# An owner that has gone: the X server drops its ownership, the paste finds nothing at once.
"$OWNER_STUB" silent >"$W/gone.out" 2>&1 &
GONE=$!
track "$GONE"
poll 5 grep -q owner "$W/gone.out" || fail "the last owner did not take the clipboard"
kill "$GONE"
wait "$GONE" 2>/dev/null
focus_main
keys ctrl+a
type_text abc
keys ctrl+v
type_text Y
check_text "paste after the owner has gone inserts nothing" 'abcY'

# A real owner with 24 MB, sent in pieces: it all arrives (with CR LF, as copying gives it back).
yes $'0123456789abcdefghijklmnopqrstu\r' | head -n 727272 >"$W/big"
clip_set_file "$W/big"
focus_main
keys ctrl+a ctrl+v
read_text "$W/back"
cmp -s "$W/back" "$W/big" && pass "a 24 MB paste from another program arrives whole" ||
    fail "the 24 MB paste differs: $(stat -c %s "$W/back") bytes back"
finish
