#!/usr/bin/env bash
# Builds the Debian package of Morvane into build-package/: the program under
# /usr, its menu entry, icon and help page. Install it with
#   apt-get install ./build-package/morvane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-package --target morvane -j "$(nproc)"
rm -f build-package/morvane_*.deb
(cd build-package && cpack -G DEB)
deb=$(ls build-package/morvane_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
