#!/bin/bash
# The text area as a screen reader meets it, over AT-SPI on a private session
# bus: questions that once hung the editor for good answer at once; typing,
# Undo and File > Open are told by text and caret events from which a client
# can keep an exact copy of the text, a big text included; the error box
# (its reason in Japanese) and the Confirmation box can be read. Then Orca itself, headless, on the two key
# presses that used to freeze the editor.
need_skip=""
for tool in dbus-daemon /usr/libexec/at-spi-bus-launcher orca; do
    command -v "$tool" >/dev/null || need_skip+=" $tool"
done
/usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null || need_skip+=" gir1.2-atspi-2.0"
if [ -n "$need_skip" ]; then
    echo "skipped: missing packages:$need_skip"
    exit 77
fi

source "$(dirname "$0")/lib.sh"

# Orca does not end on SIGTERM while it has no speech server, nor does an editor caught in a loop.
ORCA_PID=""
trap 'kill -KILL $ORCA_PID 2>/dev/null; e2e_cleanup' EXIT

CLIENT=$(readlink -f "$(dirname "$0")/a11y_client.py")
D="$W/docs"
L="$W/listener"
mkdir -p "$D" "$L"

{ read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
[ -n "${bus_pid:-}" ] || { log "no session bus could be started"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS
track "$bus_pid"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$E2E_OUT/at-spi.log" 2>&1 &
track $!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1

ask() { timeout 60 /usr/bin/python3 "$CLIENT" ask "$APP_PID" "$@" 2>>"$E2E_OUT/client.log"; }

# An editor that stopped answering ignores SIGTERM: nothing after can pass.
give_up() {
    fail "$1: the editor stopped answering"
    kill -KILL "$APP_PID" 2>/dev/null
    finish
}

# check_answers DESCRIPTION QUESTION=EXPECTED...: the client's answers, each "START END "TEXT"".
check_answers() {
    local description=$1 questions=() expected=""
    shift
    for pair in "$@"; do
        questions+=("${pair%%=*}")
        expected+="${pair%%=*} -> ${pair#*=}"$'\n'
    done
    local answers
    answers=$(ask "${questions[@]}") || { check_eq "$description" "$answers" "${expected%$'\n'}"; give_up "$description"; }
    check_eq "$description" "$answers" "${expected%$'\n'}"
}

# The events the listener logged since the last mark, text area only.
mark() { MARK=$(wc -l <"$L/events.log"); }
events_since_mark() { tail -n +$((MARK + 1)) "$L/events.log" | grep -v '^window '; }
events_are() { [ "$(events_since_mark)" == "$1" ]; }
heard_insert() { events_since_mark | grep -q '^insert'; }

# expect_events DESCRIPTION EVENT...: exactly these events came after the mark, and no more.
# A busy machine may take long to carry megabytes of text to the listener: the wait is
# generous and ends as soon as the events are there.
expect_events() {
    local description=$1 wanted
    shift
    wanted=$(printf '%s\n' "$@")
    poll 30 events_are "$wanted"
    settle 0.5
    check_eq "$description" "$(events_since_mark)" "$wanted"
}

# The listener's copy of the text, made from the events alone.
listener_copy() {
    rm -f "$L/copy.txt"
    touch "$L/dump"
    poll 30 test -e "$L/copy.txt" && cat "$L/copy.txt"
}

# set_text TEXT: pastes over the whole text and waits until the listener has heard of it.
set_text() {
    clip_set "$1"
    focus_main
    mark
    keys ctrl+a ctrl+v
    poll 30 heard_insert || fail "no insert event for a paste"
    settle 0.5
}

responsive() { [ "$(ask count)" = "count -> $1" ]; }
focused() { [ "$(ask focused)" = "focused -> true" ]; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }

# idle DESCRIPTION: the editor uses next to no processor time for a second.
idle() {
    local before used
    settle 1
    before=$(cpu_ticks)
    sleep 1
    used=$(($(cpu_ticks) - before))
    if [ "$used" -lt 30 ]; then pass "$1: the editor is idle"; else fail "$1: the editor used $used ticks in an idle second"; fi
}

new_app_dir
start_app || finish

/usr/bin/python3 "$CLIENT" listen "$APP_PID" "$L" 2>"$E2E_OUT/listener.log" &
track $!
poll 60 grep -q '^ready$' "$L/events.log" 2>/dev/null || { fail "the AT-SPI listener did not find the text area"; finish; }

# Typing, then its Undo: one insert and one caret move a key, then one removal.
focus_main
mark
type_text 'abc def'
expect_events "typing is told key by key" \
    'insert 0 1 a' 'caret 1' 'insert 1 1 b' 'caret 2' 'insert 2 1 c' 'caret 3' 'insert 3 1  ' 'caret 4' \
    'insert 4 1 d' 'caret 5' 'insert 5 1 e' 'caret 6' 'insert 6 1 f' 'caret 7'

# The questions that never answered: a word and a sentence at the end.
check_answers "words and sentences at the end of the text" \
    'at:end:word=4 7 "def"' 'before:end:word=0 3 "abc"' 'after:end:word=7 7 ""' \
    'at:end:sentence=0 7 "abc def"' 'at:end:char=7 7 ""' 'at:0:line=0 7 "abc def"'

mark
keys ctrl+z
expect_events "Undo is told as one removal" 'delete 0 7' 'caret 0'

# Moves that change nothing tell nothing; a selection is told when it comes and when it goes.
set_text $'「引用」です。\n# 見出し\n:key\n\n🇯🇵 旗\n𠮟る'
mark
keys ctrl+Home Home Up shift+Right Right
expect_events "only real moves of the caret and the selection are told" \
    'caret 0' 'caret 1' 'selection' 'selection'
check_eq "the listener's copy after a paste" "$(listener_copy)" "$(printf '「引用」です。\n# 見出し\n:key\n\n🇯🇵 旗\n𠮟る')"

# A word at the start of each line, where Qt's generic answer looped for ever.
check_answers "a word at the start of every line" \
    'at:0:word=0 1 "「"' 'at:8:word=8 9 "#"' 'at:14:word=14 15 ":"' 'at:19:word=19 19 ""' \
    'at:20:word=20 24 "🇯🇵"' 'at:27:word=27 29 "𠮟"' 'after:19:word=20 24 "🇯🇵"' \
    'at:end:sentence=27 30 "𠮟る"' 'at:3:sentence=0 7 "「引用」です。"' 'at:3:line=0 8 "「引用」です。\n"'

# File > Open through the real dialog: the old text removed, the new inserted.
printf '\xef\xbb\xbf新しい\r\n文章' >"$D/small.txt"
mark
open_path "$D/small.txt"
expect_events "Open tells the old text's removal and the new text" \
    'caret 0' 'delete 0 30' 'insert 0 6 新しい\n文章' 'caret 0'
check_eq "the listener's copy after Open" "$(listener_copy)" "$(printf '新しい\n文章')"

# Above 1 Mi units a text is told in pieces, and the copy still comes out exact.
awk 'BEGIN { for (i = 0; i < 21000; i++) printf "line %05d of a text longer than the announced piece, in ASCII\r\n", i }' >"$D/big.txt"
mark
open_path "$D/big.txt"
expect_events "a big text is told in pieces of 1 Mi units" \
    'delete 0 6' 'insert 0 1048576 line 00000 of a text longer than the ann' \
    'insert 1048576 274424  16644 of a text longer than the announc' 'caret 0'
if listener_copy | cmp -s - <(tr -d '\r' <"$D/big.txt"); then
    pass "the listener's copy of the big text is exact"
else
    fail "the listener's copy of the big text differs from the file"
fi

# So is any big edit: deleting it all, and its Undo. The keys go to the text area
# once it has the keyboard again after the dialog.
focus_main
poll 15 focused || fail "the text area did not get the keyboard back after Open (active $(xdotool getactivewindow 2>&1), focus $(xdotool getwindowfocus 2>&1), main $WIN, windows: $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | while read -r w; do printf '%s=%s ' "$w" "$(xdotool getwindowname "$w")"; done))"
mark
keys ctrl+a Delete
expect_events "deleting a big text is told in pieces" \
    'caret 1323000' 'selection' 'delete 0 1048576' 'delete 0 274424' 'caret 0' 'selection'
mark
keys ctrl+z
expect_events "its Undo too" \
    'insert 0 1048576 line 00000 of a text longer than the ann' \
    'insert 1048576 274424  16644 of a text longer than the announc' 'caret 1323000' 'selection'
if listener_copy | cmp -s - <(tr -d '\r' <"$D/big.txt"); then
    pass "the listener's copy after Undo is exact"
else
    fail "the listener's copy after Undo differs from the file"
fi

# The error box: a file of 2 GiB is refused.
truncate -s 2G "$D/huge.txt"
open_path "$D/huge.txt"
if find_box '^ $' 15; then
    poll 15 grep -q '^window .* エラー: ' "$L/events.log"
    check_eq "the error box is announced by its name and message" \
        "$(grep -c '^window .* エラー: .*huge.txt' "$L/events.log")" 1
    # The reason is Japanese under C.UTF-8 too, and the box is the main
    # window's, though the Open dialog had only just closed.
    reason=$(grep '^window .* エラー: .*huge.txt' "$L/events.log" | sed 's/.*huge\.txt は開けません。 *//')
    if [ -n "$reason" ] && ! LC_ALL=C grep -q '[A-Za-z]' <<<"$reason"; then
        pass "the reason is in Japanese: $reason"
    else
        fail "the reason is not in Japanese: [$reason]"
    fi
    check_eq "the error box belongs to the main window" \
        "$(xprop -id "$BOX" WM_TRANSIENT_FOR | awk '{print $NF}')" "$(printf '0x%x' "$WIN")"
    activate_box
    keys Return
    win_gone "$BOX" || fail "Return did not dismiss the error box"
else
    fail "opening a 2 GiB file showed no error box"
fi

# The Confirmation box of File > New, answered No.
focus_main
keys alt+f
sleep 0.3
keys n
if find_box '^確認$'; then
    poll 15 grep -q '^window .* 確認: ' "$L/events.log"
    check_eq "the Confirmation box is announced with its question" \
        "$(grep -c '^window .* 確認: 新規作成を行います。現在の文章は破棄されます。よろしいですか？' "$L/events.log")" 1
    activate_box
    keys alt+n
    win_gone "$BOX" || fail "No did not close the Confirmation box"
else
    fail "File > New asked nothing"
fi

# Orca itself. It writes its log through a block buffer: line buffering lets
# each step be read as it happens.
O="$W/orca"
mkdir -p "$O/run"
chmod 0700 "$O/run"
ORCA_LOG="$O/orca.log" HOME="$O" XDG_RUNTIME_DIR="$O/run" /usr/bin/python3 -c '
import builtins, os, runpy, sys
log = os.environ["ORCA_LOG"]
plain_open = builtins.open
def line_buffered_open(file, mode="r", buffering=-1, *rest, **named):
    if file == log:
        buffering = 1
    return plain_open(file, mode, buffering, *rest, **named)
builtins.open = line_buffered_open
sys.argv = ["orca", "-u", os.environ["HOME"] + "/prefs", "--debug-file", log]
runpy.run_path("/usr/bin/orca", run_name="__main__")
' >"$E2E_OUT/orca.out" 2>&1 &
ORCA_PID=$!
spoken() { grep -s 'SPEECH OUTPUT' "$O/orca.log"; }
# said_since COUNT PATTERN: Orca said PATTERN after its first COUNT utterances.
said_since() { spoken | tail -n +$(($1 + 1)) | grep -q "$2"; }
if poll 30 grep -qs "SPEECH OUTPUT: 'Screen reader on.'" "$O/orca.log"; then
    set_text 'abc def'
    keys ctrl+End
    type_text ' end'
    settle 1
    said=$(spoken | wc -l)
    keys ctrl+Left
    poll 15 responsive 11 || give_up "Ctrl+Left at the end under Orca"
    idle "Ctrl+Left at the end under Orca"
    poll 15 said_since "$said" "'end'" \
        && pass "Orca said the word the caret moved to" || fail "Orca did not say 'end' (see orca.log)"

    set_text '「引用」です。'
    keys ctrl+End
    settle 1
    said=$(spoken | wc -l)
    keys ctrl+Home
    poll 15 responsive 7 || give_up "Ctrl+Home before 「 under Orca"
    idle "Ctrl+Home before 「 under Orca"
    poll 15 said_since "$said" "'「引用」です。'" \
        && pass "Orca read the line the caret moved to" || fail "Orca did not read the line (see orca.log)"
else
    fail "Orca did not start (see orca.out)"
fi
kill -KILL "$ORCA_PID" 2>/dev/null
wait "$ORCA_PID" 2>/dev/null
cp "$O/orca.log" "$E2E_OUT/" 2>/dev/null

cp "$L/events.log" "$E2E_OUT/" 2>/dev/null
responsive 7 || give_up "at the end"
kill_app
finish
