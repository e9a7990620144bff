#!/usr/bin/env bash
# Builds the benchmark and runs it. It generates its own tables (up to ten
# million records, about 3 GB in all) in the temporary folder, or in
# $MORVANE_BENCH_DIR when set, keeps the big ones between runs, and prints
# every target with its figures, ratio, limit and verdict, then the same as
# markdown table rows for docs/performance.md; it exits 1 when a target does
# not hold.
#
#   scripts/bench.sh                 every group (a few minutes)
#   scripts/bench.sh 1e6             the groups on tables of a million records
#   scripts/bench.sh 1e7 search      the searches on ten million records
#   scripts/bench.sh window --no-cold
# A word picks the groups whose name holds it (listing, search, sync,
# export-csv, qtb-list, import, export-db, writes, convert, window,
# sparse-window); --no-cold leaves out the runs from a dropped page cache.
# MORVANE_BENCH_JOBS sets the build's parallel jobs (6 when unset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${MORVANE_BENCH_JOBS:-6}" --target morvane_bench
exec build/bench/morvane_bench "$@"
