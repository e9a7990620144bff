#!/usr/bin/env bash
# The psql script that `qtb export` writes, loaded into a throwaway
# PostgreSQL cluster: initdb into a temporary folder, the server on a Unix
# socket in that folder (as the postgres user when run as root), stopped at
# the end. Row counts, column types and every value are compared, Cyrillic
# names and values included.
# Usage: pgsql_load_test.sh QTB_BINARY
set -euo pipefail
qtb="$1"

pgbin=""
for v in 15 16 17; do
  if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then pgbin="/usr/lib/postgresql/$v/bin"; break; fi
done
if [ -z "$pgbin" ]; then
  echo "PostgreSQL is not installed (scripts/deps.sh installs it)" >&2
  exit 1
fi

work="$(mktemp -d)"
chmod 755 "$work"
as_db=()
if [ "$(id -u)" -eq 0 ]; then
  as_db=(runuser -u postgres --)
  mkdir "$work/pg"
  chown postgres "$work/pg"
else
  mkdir "$work/pg"
fi
pg="$work/pg"
cleanup() {
  if [ -f "$pg/data/postmaster.pid" ]; then
    "${as_db[@]}" "$pgbin/pg_ctl" -D "$pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail=0
check() { # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1" >&2
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
    fail=1
  fi
}

# A goods table: a comma decimal and a point decimal, a code with leading
# zeros, a negative count, "Лак 3" (stored with a no-break space), a quote and
# a backslash; record 2 is deleted.
cd "$work"
"$qtb" create склад.qtb --field "Товар:30" --field "Цена:8" --field "Код:6" --field "Кол-во:5" >/dev/null
"$qtb" add склад.qtb "Гвозди строительные" "125,50" "0012" "10" >/dev/null
"$qtb" add склад.qtb "Лак 3" "7" "15" "-2" >/dev/null
"$qtb" add склад.qtb 'Дюбель "Б" C:\склад' "1.5" "7" "3" >/dev/null
"$qtb" delete склад.qtb 2
"$qtb" export склад.qtb --format pgsql > live.sql
"$qtb" export склад.qtb все.SQL --deleted >/dev/null

check "one transaction" "$(printf 'SET client_encoding = '\''UTF8'\'';\nBEGIN;')" "$(head -n 2 live.sql)"
check "one transaction ends" "COMMIT;" "$(tail -n 1 live.sql)"

"${as_db[@]}" "$pgbin/initdb" -D "$pg/data" -U morvane --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_db[@]}" "$pgbin/pg_ctl" -D "$pg/data" -l "$pg/log" -w \
  -o "-k $pg -c listen_addresses='' -c fsync=off" start >/dev/null
psql=("$pgbin/psql" -X -h "$pg" -U morvane -v ON_ERROR_STOP=1 -q)
"${psql[@]}" -d postgres -c "CREATE DATABASE live" -c "CREATE DATABASE everything"
"${psql[@]}" -d live < live.sql
"${psql[@]}" -d everything < все.SQL
query() { "${psql[@]}" -d "$1" -At -F '|' -c "$2"; }

check "live rows" "2" "$(query live 'SELECT count(*) FROM "склад"')"
types="$(query live "SELECT column_name, data_type FROM information_schema.columns WHERE table_name = 'склад' ORDER BY ordinal_position")"
check "column types" "$(printf '%s\n' '№ записи|bigint' 'Товар|text' 'Цена|numeric' 'Код|text' 'Кол-во|bigint')" "$types"
check "decimals kept" "5|2" "$(query live "SELECT numeric_precision, numeric_scale FROM information_schema.columns WHERE table_name = 'склад' AND column_name = 'Цена'")"
check "primary key" "№ записи" "$(query live "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) WHERE i.indrelid = '\"склад\"'::regclass AND i.indisprimary")"
check "live values" "$(printf '%s\n' '1|Гвозди строительные|125.50|0012|10' '3|Дюбель "Б" C:\склад|1.50|7|3')" \
  "$(query live 'SELECT * FROM "склад" ORDER BY 1')"

check "every row" "3" "$(query everything 'SELECT count(*) FROM "склад"')"
types="$(query everything "SELECT column_name, data_type FROM information_schema.columns WHERE table_name = 'склад' ORDER BY ordinal_position")"
check "column types with the deleted ones" "$(printf '%s\n' '№ записи|bigint' 'Товар|text' 'Цена|numeric' 'Код|text' 'Кол-во|bigint' 'удалена|bigint')" "$types"
check "every value" "$(printf '%s\n' '1|Гвозди строительные|125.50|0012|10|0' '2|Лак 3|7.00|15|-2|1' '3|Дюбель "Б" C:\склад|1.50|7|3|0')" \
  "$(query everything 'SELECT * FROM "склад" ORDER BY 1')"

# Prices with gaps, and titles that would be SQL if a quote were not doubled
# or that PostgreSQL would cut to one name (21 "№", 3 bytes each, then "ab"
# and "ac"): loaded into a database that holds a table "x", which survives.
"$qtb" create цены.qtb --field "Цена:10" --field 'a"; DROP TABLE x; --:6' \
  --field "№№№№№№№№№№№№№№№№№№№№№ab:5" --field "№№№№№№№№№№№№№№№№№№№№№ac:5" >/dev/null
"$qtb" add цены.qtb "125,50" "1" "" "x" >/dev/null
"$qtb" add цены.qtb "" "" "" "" >/dev/null
"$qtb" add цены.qtb "0,10" "2" "" "" >/dev/null
"$qtb" add цены.qtb "1 250,00" "" "" "" >/dev/null
cp цены.qtb 'b"; DROP TABLE x; --.qtb'
"$qtb" export цены.qtb --format pgsql > цены.sql
"$qtb" export 'b"; DROP TABLE x; --.qtb' --format pgsql > hostile.sql
"${psql[@]}" -d postgres -c "CREATE DATABASE prices"
"${psql[@]}" -d prices -c "CREATE TABLE x (y int); INSERT INTO x VALUES (42)"
"${psql[@]}" -d prices < цены.sql
"${psql[@]}" -d prices < hostile.sql
check "the sum exact to the cent, gaps NULL" "1375.60|3|4" "$(query prices 'SELECT sum("Цена"), count("Цена"), count(*) FROM "цены"')"
check "an empty text is NULL" "1|2" "$(query prices 'SELECT count("№№№№№№№№№№№№№№№№№№№ (2)"), count(*) FILTER (WHERE "a""; DROP TABLE x; --" IS NULL) FROM "цены"')"
check "the table beside kept" "42" "$(query prices 'SELECT y FROM x')"
check "hostile names as written" "$(printf '%s\n' '№ записи' 'Цена' 'a"; DROP TABLE x; --' '№№№№№№№№№№№№№№№№№№№№№' '№№№№№№№№№№№№№№№№№№№ (2)')" \
  "$(query prices "SELECT column_name FROM information_schema.columns WHERE table_name = 'b\"; DROP TABLE x; --' ORDER BY ordinal_position")"
check "hostile table's sum" "1375.60" "$(query prices 'SELECT sum("Цена") FROM "b""; DROP TABLE x; --"')"

# Loaded again: refused while the table is there, unless the script was
# made with --replace, which drops it (the hostile name quoted there too) in
# the same transaction.
if "${psql[@]}" -d prices < hostile.sql 2>/dev/null; then
  echo "FAIL: a second load without --replace went in" >&2
  fail=1
fi
"$qtb" add 'b"; DROP TABLE x; --.qtb' "1" "" "" "" >/dev/null
"$qtb" export 'b"; DROP TABLE x; --.qtb' --format pgsql --replace > replace.sql
"${psql[@]}" -d prices < replace.sql
check "replaced" "1376.60|5" "$(query prices 'SELECT sum("Цена"), count(*) FROM "b""; DROP TABLE x; --"')"
check "the table beside kept after the replace" "42" "$(query prices 'SELECT y FROM x')"

if [ "$fail" -ne 0 ]; then
  exit 1
fi
echo "PostgreSQL $("$pgbin/postgres" --version | awk '{print $3}'): every row, type and value as the table holds them"
