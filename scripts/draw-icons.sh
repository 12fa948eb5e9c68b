#!/usr/bin/env bash
# Redraws the committed PNG icons from their SVG sources (needs rsvg-convert, package
# librsvg2-bin). 16 and 24 px have their own drawings on the pixel grid; the larger
# sizes come from the scalable icon, whose shapes sit on a 16-unit grid.
set -euo pipefail
cd "$(dirname "$0")/../app/icons"
for size in 16 24 32 48 64 128 256; do
    source=quorvel.svg
    [ -e "quorvel-$size.svg" ] && source=quorvel-$size.svg
    rsvg-convert --width "$size" --height "$size" "$source" --output "quorvel-$size.png"
done
