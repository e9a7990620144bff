#!/usr/bin/env bash
# Builds Morvane and runs the benchmark: it generates its own tables (up to ten
# million records, 750 MB) in the temporary folder, or in $MORVANE_BENCH_DIR
# when set, and prints every target with its measured ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/bench/morvane_bench "$@"
