#!/usr/bin/env bash
# Builds Quorvel and runs every test: core, widget (offscreen) and real-window tests,
# then the fuzz targets over their corpora.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/packages.sh"
install_missing_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_quorvel "$top"
cd "$top/build"
ctest --output-on-failure -j2
# Each fuzz target once over every input of its checked-in corpus, under the
# sanitizers, where Clang is there to build them.
if command -v clang++ >/dev/null; then
    build_fuzz_targets "$top"
    cd "$top/build-fuzz"
    ctest -L fuzz --output-on-failure -j2
fi
