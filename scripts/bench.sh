#!/usr/bin/env bash
# Builds Morvane and runs the benchmark: it generates its own tables (up to a
# million records, about 75 MB each) in the temporary folder and prints every
# target with its measured ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/bench/morvane_bench "$@"
