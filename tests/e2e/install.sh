#!/bin/bash
# Installs into a temporary prefix and checks what a desktop finds there, then starts
# the installed command and closes it: the settings land beside the real executable.
# Arguments after the editor: build folder, then the bin, lib, data and man folders
# relative to the prefix.
need_skip=""
for tool in desktop-file-validate appstreamcli man identify; do
    command -v "$tool" >/dev/null || need_skip+=" $tool"
done
if [ -n "$need_skip" ]; then
    echo "skipped: missing tools:$need_skip (packages desktop-file-utils, appstream, man-db, imagemagick)"
    exit 77
fi

source "$(dirname "$0")/lib.sh"
BUILD=$2 BINDIR=$3 LIBDIR=$4 DATADIR=$5 MANDIR=$6

# A blank in the prefix makes the launcher entry quote its command.
P="$W/pre fix"
if cmake --install "$BUILD" --prefix "$P" >"$E2E_OUT/install.log" 2>&1; then
    pass "cmake --install into a temporary prefix"
else
    fail "cmake --install failed: $(tail -n 5 "$E2E_OUT/install.log")"
    finish
fi

REAL="$P/$LIBDIR/quorvel/quorvel"
[ -L "$P/$BINDIR/quorvel" ] && pass "bin/quorvel is a symbolic link" || fail "bin/quorvel is not a symbolic link"
check_eq "the link leads to the real executable" "$(readlink -f "$P/$BINDIR/quorvel")" "$(readlink -f "$REAL")"
[ -f "$REAL" ] && [ ! -L "$REAL" ] && [ -x "$REAL" ] && pass "the real executable" || fail "$REAL is not an executable file"
case "$(readlink "$P/$BINDIR/quorvel")" in
    /*) fail "the link is absolute, so the prefix cannot be moved" ;;
    *) pass "the link is relative" ;;
esac

ENTRY="$P/$DATADIR/applications/quorvel.desktop"
if out=$(desktop-file-validate "$ENTRY" 2>&1) && [ -z "$out" ]; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate: ${out:-no entry}"
fi
entry_value() { sed -n "s/^$1=//p" "$ENTRY"; }
check_eq "Exec names the installed command, quoted" "$(entry_value Exec)" "\"$P/$BINDIR/quorvel\""
check_eq "Icon" "$(entry_value Icon)" quorvel

sizes=$(<"$(dirname "$0")/../../app/icons/sizes.txt")
[ -n "$sizes" ] || fail "no icon sizes listed"
for size in $sizes; do
    icon="$P/$DATADIR/icons/hicolor/${size}x$size/apps/quorvel.png"
    check_eq "icon at $size px" "$(identify -format '%wx%h' "$icon" 2>&1)" "${size}x$size"
done
grep -q '<svg' "$P/$DATADIR/icons/hicolor/scalable/apps/quorvel.svg" 2>/dev/null &&
    pass "scalable icon" || fail "no scalable icon"

META="$P/$DATADIR/metainfo/quorvel.metainfo.xml"
if out=$(appstreamcli validate --no-net "$META" 2>&1); then
    pass "appstreamcli validate --no-net"
else
    fail "appstreamcli validate --no-net: $out"
fi
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$META")
[ -n "$launchable" ] && [ -f "$P/$DATADIR/applications/$launchable" ] &&
    pass "the metadata's launchable is the installed entry" || fail "launchable [$launchable] is not installed"

PAGE="$P/$MANDIR/man1/quorvel.1"
warnings=$(MANWIDTH=80 man --warnings -l "$PAGE" 2>&1 >"$W/page.txt")
[ -z "$warnings" ] && pass "the manual page formats without warnings" || fail "man: $warnings"
grep -q 'quorvel.ini' "$W/page.txt" && pass "the manual page names the settings file" ||
    fail "the manual page does not mention quorvel.ini"

# The installed command, as the launcher entry starts it.
APP_DIR="$W/run"
mkdir -p "$APP_DIR"
APP_EXE="$P/$BINDIR/quorvel"
INI="$(dirname "$REAL")/quorvel.ini"
start_app || finish
shot installed
wm_class=$(xprop -id "$WIN" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"/\2/p')
check_eq "StartupWMClass matches the window's class" "$(entry_value StartupWMClass)" "$wm_class"
close_confirmed
if [ -f "$INI" ] && head -n 1 "$INI" | grep -q '^\[Form\]'; then
    pass "the settings file is beside the real executable"
else
    fail "no settings file at $INI"
fi
[ -e "$P/$BINDIR/quorvel.ini" ] && fail "a settings file appeared beside the link"

finish
