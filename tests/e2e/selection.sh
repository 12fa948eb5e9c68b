#!/bin/bash
# Whole-text selections in the real window: Select All and Copy give another
# program every byte of a text of many lines, the primary selection gives the
# selection and is withdrawn once the text it read is gone, a copy keeps its
# text through later edits, and Cut and Undo take everything out and back.
source "$(dirname "$0")/lib.sh"

D="$W/files"
mkdir -p "$D"
# About 8 MB in 200,000 lines: more than the primary selection copies when it settles.
yes '日本語のテキスト、ASCII words and 𠮷 (a pair), tab	end' | head -n 200000 | sed 's/$/\r/' | head -c -2 >"$D/body"
{ printf '\xef\xbb\xbf'; cat "$D/body"; } >"$D/many-lines.txt"

new_app_dir
start_app || finish
open_path "$D/many-lines.txt" || finish
focus_main

clip_via "$W/all" ctrl+a ctrl+c || fail "Select All and Copy put nothing on the clipboard"
if cmp -s "$W/all" "$D/body"; then
    pass "Select All and Copy of 200,000 lines give another program every byte"
else
    fail "the copy of the whole text differs: $(cmp "$W/all" "$D/body" 2>&1 | head -c 200)"
fi

sleep 0.5
timeout 20 xclip -o -selection primary >"$W/primary" 2>/dev/null
if cmp -s "$W/primary" "$D/body"; then
    pass "the primary selection gives the whole selected text"
else
    fail "the primary selection differs: $(cmp "$W/primary" "$D/body" 2>&1 | head -c 200)"
fi

# Typing replaces the selection: what the primary selection read is gone, and so is the offer.
type_text X
sleep 0.3
if [ -s "$(timeout 5 xclip -o -selection primary 2>/dev/null >"$W/after"; echo "$W/after")" ]; then
    fail "the primary selection still offers text after the selection was typed over ($(head -c 40 "$W/after"))"
else
    pass "the primary selection is withdrawn once the text it read is typed over"
fi
# The clipboard kept what was copied, through the edit.
timeout 20 xclip -o -selection clipboard >"$W/kept" 2>/dev/null
cmp -s "$W/kept" "$D/body" && pass "the copy outlives later edits" || fail "the clipboard lost the copy after an edit"
check_text "the typed key replaced the whole text" 'X'

keys ctrl+z
clip_via "$W/cut" ctrl+a ctrl+x || fail "Cut put nothing on the clipboard"
cmp -s "$W/cut" "$D/body" && pass "Cut of the whole text gives every byte" || fail "the cut text differs"
type_text Y
check_text "Cut leaves nothing" 'Y'
keys ctrl+z ctrl+z
clip_via "$W/back" ctrl+a ctrl+c
cmp -s "$W/back" "$D/body" && pass "Undo brings the whole text back" || fail "the text after Undo differs"

kill_app
finish
