#!/bin/bash
# The settings file beside the executable: window rectangle and file name round trips,
# and files that are absurd, hostile or read-only.
source "$(dirname "$0")/lib.sh"

# The value of KEY in section [Form] as the editor reads it: the first [Form] section
# (any letter case) and its first KEY entry. A file the editor found with lone CR
# line breaks keeps them, so split on either; random bytes may hold lines that look
# like entries outside the section.
ini_value() {
    tr '\r' '\n' <"$INI" | LC_ALL=C awk -v key="$1" '
        /^[ \t]*\[/ { if (inForm) exit; inForm = (tolower($0) ~ /^[ \t]*\[[ \t]*form[ \t]*(\]|$)/); next }
        inForm { split($0, kv, "="); k = kv[1]; gsub(/[ \t]/, "", k)
                 if (tolower(k) == tolower(key)) { v = substr($0, index($0, "=") + 1); gsub(/[ \t]/, "", v); print v; exit } }'
}

# stable_rect: the frame rectangle once the window manager has stopped moving it.
stable_rect() {
    local prev="" cur end=$((SECONDS + 5))
    while :; do
        cur=$(outer_rect "$WIN")
        [ "$cur" = "$prev" ] && break
        [ "$SECONDS" -ge "$end" ] && break
        prev=$cur
        sleep 0.3
    done
    RECT=$cur
}

# run_case NAME EXPECTED-RECT|"" : starts with the prepared $INI, measures, closes with Yes,
# and requires the stored rectangle to be the one the window really had.
run_case() {
    local name=$1 want=$2
    log "--- $name"
    start_app || { kill_app; return; }
    stable_rect
    [ -n "$want" ] && check_eq "$name: outer rectangle on screen" "$RECT" "$want"
    local before=$RECT
    close_confirmed || { kill_app; return; }
    local stored
    stored="$(ini_value X) $(ini_value Y) $(ini_value W) $(ini_value H)"
    check_eq "$name: stored rectangle is the real one" "$stored" "$before"
    read -r _ _ w h <<<"$stored"
    if [ "${w:-0}" -gt 0 ] && [ "$w" -le 1280 ] && [ "${h:-0}" -gt 0 ] && [ "$h" -le 800 ]; then
        pass "$name: stored size fits the screen"
    else
        fail "$name: stored size $w x $h does not fit the 1280x800 screen"
    fi
}

# The measuring method itself: the frame found is the client with the extents the window
# manager announces (they follow its theme's font, so they are read, not assumed).
new_app_dir
if start_app; then
    poll 5 sh -c "xprop -id $WIN _NET_FRAME_EXTENTS | grep -q ="
    IFS=, read -r fl fr ft fb <<<"$(xprop -id "$WIN" _NET_FRAME_EXTENTS | cut -d= -f2 | tr -d ' ')"
    client=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
        /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}')
    read -r cx cy cw ch <<<"$client"
    stable_rect
    check_eq "the frame is the client and the window manager's extents" "$RECT" \
        "$((cx - fl)) $((cy - ft)) $((cw + fl + fr)) $((ch + ft + fb))"
fi
kill_app

new_app_dir
run_case "no settings file" "0 0 320 240"

for rect in "100 80 500 400" "-100 -30 400 300"; do
    new_app_dir
    read -r x y w h <<<"$rect"
    printf '[Form]\r\nX=%s\r\nY=%s\r\nW=%s\r\nH=%s\r\n[File]\r\nName=\r\n' "$x" "$y" "$w" "$h" >"$INI"
    run_case "round trip $rect" "$rect"
    check_bytes "round trip $rect: whole file" "$INI" "[Form]\r\nX=$x\r\nY=$y\r\nW=$w\r\nH=$h\r\n[File]\r\nName=\r\n"
done

while IFS='|' read -r name body; do
    new_app_dir
    printf "$body" >"$INI"
    run_case "absurd $name" ""
done <<'EOF_CASES'
W=100000|[Form]\r\nX=10\r\nY=10\r\nW=100000\r\nH=300\r\n
H=2147483647|[Form]\r\nX=10\r\nY=10\r\nW=300\r\nH=2147483647\r\n
X=-2147483648|[Form]\r\nX=-2147483648\r\nY=-2147483648\r\nW=300\r\nH=200\r\n
X,Y=2147483647|[Form]\r\nX=2147483647\r\nY=2147483647\r\nW=2147483647\r\nH=-2147483648\r\n
W=0 H=0|[Form]\r\nX=0\r\nY=0\r\nW=0\r\nH=0\r\n
W=-5|[Form]\r\nX=0\r\nY=0\r\nW=-5\r\nH=-5\r\n
overflowing digits|[Form]\r\nX=99999999999999999999\r\nW=-99999999999999999999\r\n
EOF_CASES

# A hand-written [FILE] section is found and updated in place, header unchanged.
new_app_dir
printf '[Form]\r\nX=10\r\nY=20\r\nW=300\r\nH=200\r\n[FILE]\r\nName=/x/y.txt\r\n' >"$INI"
run_case "[FILE] section" "10 20 300 200"
check_bytes "[FILE] section kept with its name" "$INI" '[Form]\r\nX=10\r\nY=20\r\nW=300\r\nH=200\r\n[FILE]\r\nName=/x/y.txt\r\n'

# Hostile files: the editor starts and closes normally.
new_app_dir
head -c 65536 /dev/urandom >"$INI"
cp "$INI" "$E2E_OUT/random.ini"
run_case "hostile: random bytes" ""
new_app_dir
printf '[Form]\r\nX=1\0\0\r\nW=\0400\r\n\0\0[File]\r\nName=\0abc\r\n\0' >"$INI"
run_case "hostile: NUL bytes" ""
new_app_dir
{ printf '[Form]\r\nX=5\r\nW='; head -c 10485760 /dev/zero | tr '\0' 7; printf '\r\n[File]\r\nName=%s\r\n' "$(head -c 1000 /dev/zero | tr '\0' a)"; } >"$INI"
run_case "hostile: 10 MB line" ""
new_app_dir
printf '[Form\r\nX=50\r\nY=60\r\nW=300\r\nH=200\r\n[File\r\nName=/tmp/q\r\n' >"$INI"
run_case "hostile: header without ]" ""

# A settings file the editor may not write (run as nobody): closes quietly, bytes unchanged.
new_app_dir
chown nobody:nogroup "$APP_DIR"
printf '[Form]\r\nX=30\r\nY=40\r\nW=350\r\nH=250\r\n[File]\r\nName=\r\n' >"$INI"
chown nobody:nogroup "$INI"
chmod 0444 "$INI"
cp -p "$INI" "$W/readonly.orig"
nh="$W/nobody"
mkdir -p "$nh/home" "$nh/runtime"
chown -R nobody:nogroup "$nh"
chmod 0700 "$nh/runtime"
start_app setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$nh/home" XDG_CONFIG_HOME="$nh/home/.config" XDG_RUNTIME_DIR="$nh/runtime"
if [ -n "$WIN" ]; then
    listing=$(ls -A "$APP_DIR")
    stable_rect
    check_eq "read-only file: its rectangle is applied" "$RECT" "30 40 350 250"
    keys alt+F4
    if find_box '^確認$'; then
        activate_box
        keys Return
        if wait_exit 15; then
            check_eq "read-only file: exit code" "$APP_RC" 0
        else
            box_visible '^ $' && fail "read-only file: an error box was shown" || fail "read-only file: the editor did not exit"
            shot readonly-hang
        fi
    else
        fail "read-only file: no confirmation box"
    fi
    cmp -s "$INI" "$W/readonly.orig" && pass "read-only file: bytes unchanged" || fail "read-only file: its bytes changed"
    check_eq "read-only file: no other file left beside it" "$(ls -A "$APP_DIR")" "$listing"
fi
kill_app

finish
