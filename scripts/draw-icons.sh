#!/usr/bin/env bash
# Redraws the committed PNG icons from their SVG sources (needs rsvg-convert, package
# librsvg2-bin). 16 and 24 px have their own drawings on the pixel grid; the larger
# sizes come from the scalable icon, whose shapes sit on a 16-unit grid. The
# sizes are those listed in app/icons/sizes.txt.
set -euo pipefail
cd "$(dirname "$0")/../app/icons"
for size in $(<sizes.txt); do
    source=quorvel.svg
    [ -e "quorvel-$size.svg" ] && source=quorvel-$size.svg
    rsvg-convert --width "$size" --height "$size" "$source" --output "quorvel-$size.png"
done
