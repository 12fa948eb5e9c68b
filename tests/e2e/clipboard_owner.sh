#!/bin/bash
# A clipboard owned by another program that never answers, or that has gone:
# pasting gives up, inserts nothing, and the editor goes on working.
source "$(dirname "$0")/lib.sh"
HUNG_OWNER=$2

new_app_dir
start_app || finish
type_text abc

# The owner takes the clipboard and then ignores every request for it.
"$HUNG_OWNER" >"$W/owner.out" 2>&1 &
OWNER=$!
track "$OWNER"
poll 5 grep -q owner "$W/owner.out" || fail "the hung owner did not take the clipboard"
started=$(date +%s%N)
keys ctrl+v
type_text Z
keys shift+Home
# The editor offers a selection as the primary selection: once it shows abcZ,
# the editor has taken the keys after the paste, and the paste inserted nothing.
primary_is() { [ "$(timeout 2 xclip -o -selection primary 2>/dev/null)" = abcZ ]; }
poll 8 primary_is && pass "typing after the paste went on, nothing was pasted" \
    || fail "the editor did not take the keys after the paste"
waited=$(( ($(date +%s%N) - started) / 1000000 ))
if [ "$waited" -le 3000 ]; then pass "editor answered again after ${waited} ms"; else fail "editor was stuck for ${waited} ms"; fi
keys End
# Reading the text back needs the clipboard, so the hung owner goes first.
kill "$OWNER"; wait "$OWNER" 2>/dev/null
check_text "paste from a hung owner inserts nothing, typing goes on" 'abcZ'

# An owner that has gone: the X server drops its ownership, the paste finds nothing at once.
"$HUNG_OWNER" >"$W/owner2.out" 2>&1 &
OWNER2=$!
track "$OWNER2"
poll 5 grep -q owner "$W/owner2.out" || fail "the second owner did not take the clipboard"
kill "$OWNER2"; wait "$OWNER2" 2>/dev/null
keys End ctrl+v
type_text Y
check_text "paste after the owner has gone inserts nothing" 'abcZY'
finish
