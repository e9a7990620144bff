#!/usr/bin/env bash
# Builds the Debian package of Morvane into build-package/, always from an
# empty build folder: morvane and qtb under /usr, their manual pages, the menu
# entry, the icon, the ".qtb" type, the help page and qtb's completion.
# Install it with
#   apt-get install ./build-package/morvane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=build-package
rm -rf "$build"

# Debian's compiler and linker flags, with every hardening feature: stack
# protector, fortified string functions, read-only relocations bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
# Every target: cpack installs all that the project installs, and an install
# rule never builds what it copies.
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/morvane_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
