#!/usr/bin/env bash
# Key press to the first new pixels of the real editor (XTEST key, XDamage
# notification), 800 x 600, over 30 keys each: typing at the end of a short
# line in a 2 MB file, and at the end and in the middle of one line of
# 2 million characters. Prints median and 95th percentile and the ratio of
# each long-line median to the short line's.
# Usage: bench/key_to_screen.sh BUILT-EDITOR KEY-TO-SCREEN-TOOL [KEYS]
top=$(cd "$(dirname "$0")/.." && pwd)
tool=$(readlink -f "${2:?usage: $0 BUILT-EDITOR KEY-TO-SCREEN-TOOL [KEYS]}")
count=${3:-30}
. "$top/tests/e2e/lib.sh" "$1"

D="$W/files"
mkdir -p "$D"
# 2 MB of Japanese and ASCII lines, and one line of 2 million characters in two halves.
yes 'テキストの一行 with some ASCII words, 日本語の文章を書く 0123456789' | head -c 2000000 >"$D/short-lines.txt"
half=$(yes '"key":"値",' | head -n 100000 | tr -d '\n')
printf '%s' "$half$half" >"$D/one-line.txt"
printf '%s\n%s' "$half" "$half" >"$D/two-halves.txt"

measure() {
    local name=$1 file=$2
    shift 2
    new_app_dir
    printf '[Form]\r\nX=0\r\nY=0\r\nW=800\r\nH=600\r\n' >"$INI"
    start_app || exit 1
    open_path "$file" || exit 1
    focus_main
    keys "$@"
    sleep 1
    local result
    result=$("$tool" "$WIN" a "$count" | tail -n 1)
    printf '%-34s %s\n' "$name" "$result"
    RESULT_MEDIAN=$(awk '{ print $2 }' <<<"$result")
    kill_app
}

measure "short line of a 2 MB file" "$D/short-lines.txt" ctrl+End
short=$RESULT_MEDIAN
measure "end of a 2-million-character line" "$D/one-line.txt" ctrl+End
atEnd=$RESULT_MEDIAN
measure "middle of a 2-million-character line" "$D/two-halves.txt" ctrl+Home End Delete
middle=$RESULT_MEDIAN
awk -v s="$short" -v e="$atEnd" -v m="$middle" \
    'BEGIN { printf "long line / short line (medians): end %.2fx, middle %.2fx\n", e / s, m / s }'
