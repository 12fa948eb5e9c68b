#!/usr/bin/env bash
# Builds Quorvel and runs every test: core, widget (offscreen) and real-window tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
install_missing_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_quorvel "$top"
cd "$top/build"
ctest --output-on-failure -j2
