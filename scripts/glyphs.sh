#!/usr/bin/env bash
# Renders the button pictures ui/glyphs/*.svg into the PNG files that the
# program carries (16 and 32 pixels), which need no SVG support at run time.
# Needs rsvg-convert (librsvg2-bin); optipng, when present, makes them smaller.
set -euo pipefail
cd "$(dirname "$0")/../ui/glyphs"
for svg in *.svg; do
  name=${svg%.svg}
  for size in 16 32; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$name-$size.png"
  done
done
if command -v optipng >/dev/null; then
  optipng -quiet -o5 -strip all ./*.png
fi
