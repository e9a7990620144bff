#!/usr/bin/env bash
# Installs what is missing, builds Morvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Дисплея нет: Morvane запускается под xvfb-run (виртуальный экран)."
  exec xvfb-run -a build/morvane
fi
exec build/morvane
