#!/bin/bash
# Open and Save As through the real file dialogs: encodings, the written bytes,
# the overwrite question, unreadable and missing files, and the remembered name.
source "$(dirname "$0")/lib.sh"

D="$W/docs"
mkdir -p "$D"
TEXT='日本語のテキスト\r\n二行目 line two\r\n\r\n最後の行'
{ printf '\xff\xfe'; printf "$TEXT" | iconv -f UTF-8 -t UTF-16LE; } >"$D/le.txt"
JD="$D/日本 語 フォルダ"
mkdir -p "$JD"
{ printf '\xfe\xff'; printf 'ビッグ\r\nエンディアン' | iconv -f UTF-8 -t UTF-16BE; } >"$JD/メモ 1.txt"
printf 'BOMなし\nUTF-8' >"$D/plain"
truncate -s 2G "$D/huge.txt"

new_app_dir
start_app || finish

open_path "$D/le.txt" && check_text "UTF-16LE file opened by its typed path" "$TEXT"

# The save dialog starts at the opened file, so Return alone asks to overwrite it.
file_dialog s 名前を付けて保存 || fail "File > Save As showed no dialog titled 名前を付けて保存"
if [ -n "$DLG" ]; then
    keys Return
    if overwrite_answer n; then
        win_viewable "$DLG" && pass "No to overwriting returns to the save dialog" || fail "the save dialog closed after No"
        keys Escape
        win_gone "$DLG" || fail "Esc did not cancel the save dialog"
    fi
    cmp -s "$D/le.txt" <({ printf '\xff\xfe'; printf "$TEXT" | iconv -f UTF-8 -t UTF-16LE; }) \
        && pass "declined overwrite leaves the file alone" || fail "le.txt changed although overwriting was declined"
fi

file_dialog s 名前を付けて保存 && { enter_name "$D/out"; win_gone "$DLG" || fail "the save dialog stayed"; }
poll 5 test -s "$D/out.txt"
check_bytes "Save As of a name without extension writes name.txt as UTF-8 with BOM and CR LF" "$D/out.txt" "\xef\xbb\xbf$TEXT"
[ -e "$D/out" ] && fail "a file without the .txt extension was written too"

keys ctrl+End
type_text '+1'
file_dialog s 名前を付けて保存 && {
    keys Return
    overwrite_answer alt+y
    win_gone "$DLG" || fail "the save dialog stayed after Yes to overwriting"
}
poll 5 grep -q '+1' "$D/out.txt"
check_bytes "overwrite answered Yes replaces the bytes (dialog started at the last saved name)" \
    "$D/out.txt" "\xef\xbb\xbf$TEXT+1"

# A file that cannot be read: the error box, and the text stays.
BEFORE="$TEXT+1"
open_path "$D/huge.txt"
if find_box '^ $' 15; then
    pass "a 2 GiB file shows the error box"
    shot error-box "$BOX"
    activate_box
    keys Return
    win_gone "$BOX" || fail "Return did not dismiss the error box"
else
    fail "opening a 2 GiB file showed no error box (blank title)"
fi
check_text "the text is unchanged after the failed open" "$BEFORE"

open_path "$D/missing.txt"
settle 1
box_visible '^ $' && { fail "a missing file showed a box"; keys Return; }
box_visible '^確認$' && fail "a missing file showed a question"
check_text "a missing name changes nothing" "$BEFORE"

open_path "$D/plain" && check_text "a file without BOM is read in the locale's encoding (UTF-8); a name without extension opens" 'BOMなし\r\nUTF-8'
# A name typed with its extension opens that file or nothing, never the name without it.
printf 'notes without extension' >"$D/notes"
open_path "$D/notes.txt"
settle 1
check_text "typing a missing notes.txt does not open notes" 'BOMなし\r\nUTF-8'

# "%" and "\" in a name reach the dialog as they are.
ODD="$D/"'50%s 割合\t.txt'
printf 'odd name' >"$ODD"
open_path "$ODD" && check_text "a file whose name holds % and \\ opens" 'odd name'

open_path "$JD/メモ 1.txt" && check_text "UTF-16BE file at a path with Japanese and spaces" 'ビッグ\r\nエンディアン'
file_dialog s 名前を付けて保存 && { enter_name "$JD/保存 先"; win_gone "$DLG" || fail "the save dialog stayed"; }
poll 5 test -s "$JD/保存 先.txt"
check_bytes "Save As to a Japanese name with spaces" "$JD/保存 先.txt" '\xef\xbb\xbfビッグ\r\nエンディアン'

close_confirmed
name=$(tr -d '\r' <"$INI" | grep -a '^Name=' | cut -d= -f2-)
check_eq "settings Name= is the last saved path" "$name" "$JD/保存 先.txt"

# The next run starts its dialog at the remembered file: Return alone opens it.
printf 'changed\r\nafter' >"$JD/保存 先.txt"
start_app || finish
open_path "" && check_text "a new run's open dialog starts at the remembered file" 'changed\r\nafter'
kill_app

finish
