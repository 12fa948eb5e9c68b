#!/bin/bash
# The text engine as a user meets it: the screen equals the text after undo,
# line and paragraph separators are marks the caret walks through and that
# save byte for byte, Japanese words move as words, and a megabyte-long line
# takes keys like any other.
source "$(dirname "$0")/lib.sh"

D="$W/docs"
mkdir -p "$D"

# same_after_refresh NAME: what the window shows equals what a full repaint draws.
same_after_refresh() {
    sleep 0.3
    import -window "$WIN" "$W/partial.png"
    # Only a resize makes the window paint everything anew; an expose redraws what Qt kept.
    local width height
    width=$(xwininfo -id "$WIN" | awk '/^ *Width:/ {print $2}')
    height=$(xwininfo -id "$WIN" | awk '/^ *Height:/ {print $2}')
    xdotool windowsize "$WIN" $((width + 40)) "$height"
    sleep 0.5
    xdotool windowsize "$WIN" "$width" "$height"
    sleep 0.5
    import -window "$WIN" "$W/full.png"
    local differing area
    differing=$(compare -metric AE "$W/partial.png" "$W/full.png" /dev/null 2>&1)
    # The blinking caret may be on in one picture and off in the other: a strip one pixel wide.
    compare -compose src -highlight-color white -lowlight-color black "$W/partial.png" "$W/full.png" "$W/diff.png" 2>/dev/null
    area=$(convert "$W/diff.png" -trim -format '%w' info: 2>/dev/null)
    if [ "$differing" = 0 ] || [ "$area" = 1 ]; then
        pass "$1: the screen equals a full repaint"
    else
        fail "$1: $differing pixels differ from a full repaint"
        cp "$W/partial.png" "$E2E_OUT/$1-partial.png"
        cp "$W/full.png" "$E2E_OUT/$1-full.png"
    fi
}

new_app_dir
start_app || finish

# Undoing a new line once left the old lines on screen.
type_text abc
keys Return
type_text def
keys Return
type_text ghi
keys Up Up End Return
type_text x
keys ctrl+z ctrl+z
# Before reading the text back, which selects it all and so repaints every line.
same_after_refresh undo-of-a-new-line
check_text "two undos give the three lines back" 'abc\r\ndef\r\nghi'

keys ctrl+Home Down BackSpace ctrl+z Delete ctrl+z
same_after_refresh undo-of-joined-lines
check_text "a joining backspace and delete, each undone" 'abc\r\ndef\r\nghi'

# U+2028 and U+2029 inside a line: shown as marks, walked through, saved as they were.
printf '\xef\xbb\xbfab\xe2\x80\xa8cd\xe2\x80\xa9ef\r\nnext' >"$D/separators.txt"
open_path "$D/separators.txt"
keys ctrl+Home End
type_text '!'
keys Home Right Right Right Right
type_text '^'
shot separators "$WIN"
check_text "the caret walks through the separators to the line's end" 'ab\xe2\x80\xa8c^d\xe2\x80\xa9ef!\r\nnext'
file_dialog s 名前を付けて保存 && { enter_name "$D/separators-out.txt"; win_gone "$DLG" || fail "the save dialog stayed"; }
poll 5 test -s "$D/separators-out.txt"
check_bytes "separators are saved as they were" "$D/separators-out.txt" \
    '\xef\xbb\xbfab\xe2\x80\xa8c^d\xe2\x80\xa9ef!\r\nnext'

# Japanese words: Ctrl+Right steps over 日本語, then の, as ICU's dictionary splits them.
focus_main
keys ctrl+a Delete
clip_set '日本語の文章を書く'
keys ctrl+v ctrl+Home ctrl+Right ctrl+Right
type_text '|'
keys ctrl+End ctrl+Left
type_text '<'
check_text "Ctrl+Right and Ctrl+Left move over Japanese words" '日本語の|文章を<書く'

# One line of 2 million characters: keys at its end and middle land where they should.
line=$(yes '"key":"値",' | head -n 200000 | tr -d '\n')
printf '\xef\xbb\xbf%s' "$line" >"$D/one-line.txt"
open_path "$D/one-line.txt"
focus_main
pid_cpu() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }
before=$(pid_cpu)
keys ctrl+End
type_text 'END'
keys ctrl+Home
for _ in 1 2 3 4 5 6 7 8 9 10; do keys Right; done
type_text 'AT10'
after=$(pid_cpu)
file_dialog s 名前を付けて保存 && { enter_name "$D/one-line-out.txt"; win_gone "$DLG" 30 || fail "the save dialog stayed"; }
poll 20 test -s "$D/one-line-out.txt"
expected="$W/one-line-expected.txt"
# Ten characters in: past the first "key":"値", (12 bytes).
{ printf '\xef\xbb\xbf'; printf '%s' "$line" | head -c 12; printf 'AT10'; printf '%s' "$line" | tail -c +13; printf 'END'; } >"$expected"
if cmp -s "$expected" "$D/one-line-out.txt"; then
    pass "typing at the end and near the start of a 2-million-character line"
else
    fail "the long line came back wrong: $(cmp "$expected" "$D/one-line-out.txt" 2>&1 | head -c 200)"
fi
log "editor CPU for 9 keys and 12 caret moves in the long line: $(( (after - before) * 10 )) ms"

kill_app
finish
