#!/usr/bin/env bash
# Makes a picture of every window of Morvane over the tables in tests/data
# (the offscreen platform: no display needed) and writes them to
# docs/help/img/, where the help page and the README show them.
# pngquant and optipng, when present, make the files smaller.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target morvane_screenshots -j "$(nproc)"

out="${MORVANE_SCREENSHOTS_OUT:-docs/help/img}"
mkdir -p "$out"
# A folder of fixed name, so the paths in the pictures stay the same from run to run.
# The screen is a large one at 100 %, where every window shows its designed size;
# MORVANE_SCREEN (say tests/data/screens/1600x1000.json) and QT_SCALE_FACTOR (say 2)
# show the windows on another screen, MORVANE_SCREENSHOTS_DARK=1 under a dark palette.
screen="${MORVANE_SCREEN:-tests/data/screens/1920x1080.json}"
QT_QPA_PLATFORM="offscreen:configfile=$(realpath "$screen")" \
  build/tools/morvane_screenshots --work "${TMPDIR:-/tmp}/Документы" tests/data "$out"

if command -v pngquant >/dev/null; then
  # Exit status 98/99: a file it would not make smaller or better; kept as it is.
  pngquant --force --skip-if-larger --strip --quality 85-100 --ext .png "$out"/*.png || true
fi
if command -v optipng >/dev/null; then
  optipng -quiet -o2 -strip all "$out"/*.png
fi
ls -l "$out"
