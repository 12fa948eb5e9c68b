#!/bin/bash
# Typing, selection and the clipboard through real keys; each step builds on the
# text the previous one left, so every read-back also checks the earlier edits.
source "$(dirname "$0")/lib.sh"

new_app_dir
start_app || finish

type_text abc
keys Return
type_text def
check_text "typed two lines, copied with CR LF" 'abc\r\ndef'

keys ctrl+End shift+Left shift+Up
clip_via "$W/sel" ctrl+c && check_bytes "Shift+Left, Shift+Up selection copied with CR LF" "$W/sel" 'c\r\ndef' \
    || fail "Ctrl+C of a selection put nothing on the clipboard"

# LF text from another program, pasted in the middle: the caret ends right after it.
keys ctrl+Home Right
clip_set $'x\ny日本'
keys ctrl+v
type_text Z
check_text "LF paste inside a line, caret after it" 'ax\r\ny日本Zbc\r\ndef'

# Lone CR, CR LF and LF all break lines; after a trailing break the caret is on the new line.
keys ctrl+End
clip_set $'m\rn\r\no\n'
keys ctrl+v
type_text Q
T1='ax\r\ny日本Zbc\r\ndefm\r\nn\r\no\r\nQ'
check_text "mixed line breaks pasted at the end, caret after the trailing break" "$T1"

keys ctrl+End
clip_set 'UNDO'
keys ctrl+v
check_text "paste before undo" "${T1}UNDO"
keys ctrl+End ctrl+z
check_text "Ctrl+Z takes the paste back" "$T1"
keys ctrl+End ctrl+shift+z
check_text "Ctrl+Shift+Z after an undo does nothing" "$T1"
keys ctrl+End ctrl+y
check_text "Ctrl+Y after an undo does nothing" "$T1"

keys ctrl+Home shift+Down shift+End
clip_via "$W/cut" ctrl+x
check_bytes "Ctrl+X puts the selection on the clipboard with CR LF" "$W/cut" 'ax\r\ny日本Zbc'
T2='\r\ndefm\r\nn\r\no\r\nQ'
check_text "Ctrl+X removes the selection" "$T2"

keys ctrl+Home Delete
T3='defm\r\nn\r\no\r\nQ'
check_text "Delete alone removes the next character" "$T3"
keys ctrl+Home ctrl+Delete
check_text "Ctrl+Del without a selection deletes nothing" "$T3"
keys ctrl+Home shift+Right shift+Right ctrl+Delete
check_text "Ctrl+Del deletes the selection" 'fm\r\nn\r\no\r\nQ'
# The Edit menu by its access keys: Alt+E, U = Undo.
keys ctrl+End alt+e
sleep 0.3
keys u
check_text "Edit > Undo from the keyboard brings the deletion back" "$T3"

# The text area's context menu; its last item (select all) is one Up away.
for opener in shift+F10 Menu; do
    keys ctrl+End
    keys "$opener"
    sleep 0.5
    [ "$opener" = shift+F10 ] && shot context-menu
    keys Up Return
    clip_via "$W/all" ctrl+c && check_bytes "$opener, Up, Return selects all" "$W/all" "$T3" \
        || fail "$opener, Up, Return: nothing selected"
done

# Alt+F, then Esc: the keyboard is back in the text area at once.
keys ctrl+End alt+f
sleep 0.3
keys Escape
sleep 0.3
type_text K
check_text "typing after Alt+F and Esc reaches the text area" "${T3}K"

# A paste with a selection and no text on the clipboard still removes the selection.
printf '\x89PNG\r\n' >"$W/image.png"
xclip -quiet -selection clipboard -t image/png -i "$W/image.png" >/dev/null 2>&1 &
track $!
poll 5 eval 'timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -q image/png' ||
    log "warning: the clipboard did not take the image"
keys ctrl+End shift+Left ctrl+v
check_text "a paste with no text on the clipboard removes the selection" "$T3"
keys ctrl+z
check_text "one undo brings the selection's text back" "${T3}K"

kill_app
finish
