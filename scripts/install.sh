#!/usr/bin/env bash
# Builds Quorvel and installs it for the current user into ~/.local (or the prefix
# given as the first argument): the command, its launcher entry, icons, metadata
# and manual page. The settings file is written beside the installed executable,
# so the prefix must be writable by whoever runs the editor.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
prefix=${1:-$HOME/.local}

install_missing_packages "${BUILD_PACKAGES[@]}"
build_quorvel "$top"
cmake --install "$top/build" --prefix "$prefix" --strip

echo "Installed Quorvel into $prefix."
echo "Command: $prefix/bin/quorvel (settings: $prefix/lib/quorvel/quorvel.ini)"
case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *) echo "$prefix/bin is not on PATH yet; the desktop's application menu lists Quorvel anyway." ;;
esac
