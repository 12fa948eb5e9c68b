#!/usr/bin/env bash
# Key press to the first new pixels of the real editor (XTEST key, XDamage
# notification), 800 x 600: typing at the end of a short line in a 2 MB file,
# and at the end and in the middle of one line of 2 million characters of each
# of several shapes (JSON with Japanese values, JSON of ASCII, Japanese prose,
# English prose, CSV with Japanese cells, base64, source code, emoji, Latin
# with Arabic). Each place has an editor window of its own, all open together;
# the keys go to them in rounds, a few to each window in turn, so that the
# machine's drift falls on every place alike. Prints median and 95th
# percentile over all of a place's keys and the ratio of each long-line median
# to the short line's. A PEER editor (a command that opens the file it is
# given, such as kwrite) takes its rounds on the short file too.
# SHAPES (names, separated by spaces) picks some shapes; FONTS=desktop, dejavu
# or cjk shows the editor only those fonts (Debian's desktop set, DejaVu with
# Noto CJK, Noto CJK alone); LOCALE sets its locale (C.UTF-8 by default).
# Usage: bench/key_to_screen.sh BUILT-EDITOR KEY-TO-SCREEN-TOOL [KEYS [PEER [ROUNDS]]]
top=$(cd "$(dirname "$0")/.." && pwd)
tool=$(readlink -f "${2:?usage: $0 BUILT-EDITOR KEY-TO-SCREEN-TOOL [KEYS [PEER [ROUNDS]]]}")
count=${3:-60}
peer=${4:-}
rounds=${5:-6}
shapes=${SHAPES:-json-japanese json-ascii japanese-prose english-prose csv-japanese base64 source-code emoji latin-arabic}
fonts=${FONTS:-}
locale=${LOCALE:-C.UTF-8}
. "$top/tests/e2e/lib.sh" "$1"
export LANG=$locale LC_ALL=$locale
if [ -n "$fonts" ]; then
    case $fonts in
    desktop) dirs="/usr/share/fonts/truetype/noto /usr/share/fonts/opentype/noto" ;;
    dejavu) dirs="/usr/share/fonts/truetype/dejavu /usr/share/fonts/opentype/noto" ;;
    cjk) dirs="/usr/share/fonts/opentype/noto" ;;
    *) log "FONTS is desktop, dejavu or cjk"; exit 2 ;;
    esac
    {
        echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig>'
        for dir in $dirs; do echo "<dir>$dir</dir>"; done
        echo "<cachedir>$W/fontconfig</cachedir><include ignore_missing=\"yes\">/etc/fonts/conf.d</include></fontconfig>"
    } >"$W/fonts.conf"
    export FONTCONFIG_FILE="$W/fonts.conf"
fi

D="$W/files"
mkdir -p "$D"
# 2 MB of Japanese and ASCII lines, and for each shape one line of 2 million characters,
# whole and in two halves.
yes 'テキストの一行 with some ASCII words, 日本語の文章を書く 0123456789' | head -c 2000000 >"$D/short-lines.txt"
unit_of() {
    case $1 in
    json-japanese) printf '%s' '"key":"値",' ;;
    json-ascii) printf '%s' '{"id":12345,"name":"alpha beta","ok":true},' ;;
    japanese-prose) printf '%s' '日本語の文章を書くときには、句読点を正しく使うことが大切です。カタカナやひらがなも混ざります' ;;
    english-prose) printf '%s' 'The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. ' ;;
    csv-japanese) printf '%s' '東京都,千代田区,100-0001,123.45,株式会社サンプル,' ;;
    source-code) printf '%s' 'if (x->value() != nullptr && y[i] >= 42) { return foo(bar, "baz"); } ' ;;
    emoji) printf '%s' '😀😃😄😁😆😅🤣😂🙂🙃' ;;
    latin-arabic) printf '%s' 'abc مرحبا بالعالم 123 def ' ;;
    flags) printf '%s' '🇯🇵🇺🇸🇫🇷🇩🇪' ;;
    emoji-sequences) printf '%s' '👨‍👩‍👧‍👦👩🏽‍💻🏳️‍🌈👍🏽' ;;
    thai) printf '%s' 'ภาษาไทยเป็นภาษาที่ไม่มีการเว้นวรรคระหว่างคำ ' ;;
    devanagari) printf '%s' 'हिन्दी भाषा में संयुक्ताक्षर होते हैं। क्षत्रिय ' ;;
    hangul) printf '%s' '한국어 문장은 띄어쓰기를 합니다. 안녕하세요 ' ;;
    *) return 1 ;;
    esac
}
# half SHAPE: a million characters of it, in one line.
half() {
    if [ "$1" = base64 ]; then
        head -c 750000 /dev/urandom | base64 -w0
    else
        unit_of "$1" >/dev/null || { log "no shape $1"; exit 2; }
        python3 -c 'import sys; u = sys.argv[1]; sys.stdout.write(u * (1000000 // len(u)))' "$(unit_of "$1")"
    fi
}
for shape in $shapes; do
    h=$(half "$shape")
    printf '%s' "$h$h" >"$D/$shape-line.txt"
    printf '%s\n%s' "$h" "$h" >"$D/$shape-halves.txt"
done

names=()
windows=()

# keep_place NAME WINDOW: a place to type in, put away until its turn (and
# out of the way of the next editor's dialog).
keep_place() {
    names+=("$1")
    windows+=("$2")
    xdotool windowminimize --sync "$2"
}

open_place() {
    local name=$1 file=$2
    shift 2
    new_app_dir
    printf '[Form]\r\nX=0\r\nY=0\r\nW=800\r\nH=600\r\n' >"$INI"
    start_app || exit 1
    open_path "$file" || exit 1
    focus_main
    keys "$@"
    keep_place "$name" "$WIN"
}

# The peer in a window of the same size; its title is whatever it chooses.
open_peer() {
    local name=$1 file=$2 pid window=""
    shift 2
    "$peer" "$file" >"$W/peer.log" 2>&1 &
    pid=$!
    track "$pid"
    local end=$((SECONDS + 60))
    while [ -z "$window" ] && [ "$SECONDS" -lt "$end" ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.2
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
    done
    [ -n "$window" ] || { log "$peer showed no window"; exit 1; }
    sleep 2
    xdotool windowsize "$window" 800 600
    xdotool windowmove "$window" 0 0
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    keys "$@"
    keep_place "$name" "$window"
}

open_place "short line of a 2 MB file" "$D/short-lines.txt" ctrl+End
for shape in $shapes; do
    open_place "$shape, end of the line" "$D/$shape-line.txt" ctrl+End
    open_place "$shape, middle of the line" "$D/$shape-halves.txt" ctrl+Home End Delete
done
[ -z "$peer" ] || open_peer "$(basename "$peer"), short line of a 2 MB file" "$D/short-lines.txt" ctrl+End

per_round=$(((count + rounds - 1) / rounds))
for ((round = 1; round <= rounds; round++)); do
    for i in "${!windows[@]}"; do
        # One window on screen at a time, each in its turn.
        xdotool windowactivate --sync "${windows[i]}" >/dev/null 2>&1
        sleep 1
        "$tool" "${windows[i]}" a "$per_round" | sed '$d' >>"$W/latencies-$i" || exit 1
        xdotool windowminimize --sync "${windows[i]}"
    done
done

# pick FILE FRACTION: the value at that fraction of the sorted latencies.
pick() {
    sort -n "$1" | awk -v f="$2" '{ v[NR] = $1 } END { i = int(f * (NR - 1) + 1.5); if (i > NR) i = NR; print v[i] }'
}
short=$(pick "$W/latencies-0" 0.5)
echo "fonts: ${fonts:-as installed}, locale $locale"
for i in "${!windows[@]}"; do
    median=$(pick "$W/latencies-$i" 0.5)
    printf '%-44s median %.3f ms  p95 %.3f ms  %.2fx  (%d keys)\n' "${names[i]}" "$median" \
        "$(pick "$W/latencies-$i" 0.95)" "$(awk -v m="$median" -v s="$short" 'BEGIN { print m / s }')" \
        "$(wc -l <"$W/latencies-$i")"
done
