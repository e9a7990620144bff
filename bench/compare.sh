#!/usr/bin/env bash
# The comparison of docs/performance.md, run by hand: the benchmark's jobs by
# sqlite3 and by pandas on the benchmark's tables (bench/compare.py). Needs
# Debian's sqlite3 and python3-pandas (it says so when they are missing), a
# build (build/cli/qtb) and the tables scripts/bench.sh makes, in
# $MORVANE_BENCH_DIR when set.
#
#   bench/compare.sh            a million and ten million records
#   bench/compare.sh 1e6        a million only
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
command -v sqlite3 >/dev/null || missing+=(sqlite3)
/usr/bin/python3 -c 'import pandas' 2>/dev/null || missing+=(python3-pandas)
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]}; install with: apt-get install ${missing[*]}" >&2
  exit 2
fi
exec /usr/bin/python3 bench/compare.py "$@"
