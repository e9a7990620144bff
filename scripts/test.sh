#!/usr/bin/env bash
# Installs what is missing, builds Morvane and runs every test through CTest:
# the store and form tests, the store tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests of the code that runs on several
# threads under ThreadSanitizer, a short run of every fuzz target over its corpus,
# and the Debian package built afresh and checked (contents, lintian).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs="$(nproc)"

echo "== build"
scripts/build.sh

echo "== store under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_BUILD_GUI=OFF -DMORVANE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"

echo "== threaded code under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_BUILD_GUI=OFF -DMORVANE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j "$jobs"

echo "== fuzz targets"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_FUZZ=ON -DMORVANE_BUILD_GUI=OFF -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

echo "== tests"
status=0
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs") || status=1
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs") || status=1
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -L threads) || status=1
(cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz) || status=1

echo "== package"
# Built as scripts/package.sh builds it for a user, from an empty build folder;
# the release build must compile without a warning.
log=$(mktemp)
if scripts/package.sh >"$log" 2>&1; then
  if grep -E -A3 '(warning|Warning):' "$log"; then
    echo "FAIL: the release build of the package has warnings"
    status=1
  fi
  tests/package/package_test.sh build-package/morvane_*.deb || status=1
else
  cat "$log"
  echo "FAIL: scripts/package.sh failed"
  status=1
fi
rm -f "$log"
exit $status
