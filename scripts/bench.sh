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
#   scripts/bench.sh --table PATH    the real window's and qtb's groups on
#                                    your own table (a relative path will do);
#                                    the values they look for come from it
#   scripts/bench.sh --big           the groups of one table on a table of
#                                    99,999,999 records (about 7.5 GB), written
#                                    once into the tables' folder and kept
# A word picks the groups whose name holds it (listing, search, sync,
# export-csv, column-filter, qtb-list, qtb-find, qtb-exchange, import,
# export-db, writes, replace, cell-edit, convert, window, sparse-window);
# --no-cold leaves out the runs from a dropped page cache.
# MORVANE_BENCH_BIG_RECORDS, when set, makes --big's table that many records
# (under a name of its own), to try the run on a small one.
# MORVANE_BENCH_JOBS sets the build's parallel jobs (6 when unset).
#
#   scripts/bench.sh --write-doc     also puts this run's markdown rows into
#                                    docs/performance.md, between its
#                                    "bench:begin" and "bench:end" marks
set -euo pipefail
write_doc=0
args=()
previous=
for a in "$@"; do
  # The table's path is taken from where the script was started.
  if [ "$previous" = --table ]; then a=$(realpath -m -- "$a"); fi
  if [ "$a" = --write-doc ]; then write_doc=1; else args+=("$a"); fi
  previous=$a
done
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${MORVANE_BENCH_JOBS:-6}" --target morvane_bench
if [ "$write_doc" = 0 ]; then
  exec build/bench/morvane_bench "${args[@]}"
fi

out=$(mktemp)
rows=$(mktemp)
trap 'rm -f "$out" "$rows"' EXIT
set +e
build/bench/morvane_bench "${args[@]}" | tee "$out"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -gt 1 ]; then exit "$status"; fi
sed -n '/^Markdown for docs\/performance.md:$/,$p' "$out" | tail -n +3 > "$rows"
doc=docs/performance.md
awk -v rows="$rows" '
  /<!-- bench:begin -->/ { print; while ((getline line < rows) > 0) print line; skip = 1; next }
  /<!-- bench:end -->/ { skip = 0 }
  !skip { print }
' "$doc" > "$doc.new"
mv "$doc.new" "$doc"
echo "this run's rows are in $doc"
exit "$status"
