#!/usr/bin/env bash
# qtb's bash completion offers what each argument takes: CSV files for the
# file or the workbook import reads, any file for the file export writes, the column titles of
# the table for find's column, tables elsewhere; and each option's words.
#   completion_test.sh COMPLETION_FILE QTB
set -uo pipefail
completion=$(realpath "$1")
qtb=$(realpath "$2")
PATH=$(dirname "$qtb"):$PATH
source /usr/share/bash-completion/bash_completion
source "$completion"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch a.csv B.CSV notes.txt prices.xlsx
"$qtb" create t.qtb --field "Код товара:6" --field "Цена:8" || exit 1
mkdir folder

# The words offered for a command line whose last word is being typed.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _qtb qtb "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

failures=0
check() {
  local expected=$1
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$expected" ] || { echo "FAIL: «$*» offers «$got», not «$expected»"; failures=$((failures + 1)); }
}
check 'B.CSV a.csv folder prices.xlsx ' qtb import ''
check 'B.CSV a.csv folder prices.xlsx ' qtb import --sheet Лист1 ''
check 'folder t.qtb ' qtb import a.csv ''
check 'folder t.qtb ' qtb export ''
check 'B.CSV a.csv folder notes.txt prices.xlsx t.qtb ' qtb export t.qtb ''
check 'B.CSV a.csv folder notes.txt prices.xlsx t.qtb ' qtb export --separator , t.qtb ''
check 'notes.txt ' qtb export t.qtb n
check 'folder t.qtb ' qtb list ''
check 'folder t.qtb ' qtb repair t.qtb ''
check 'csv ' qtb list t.qtb --format c
# Each command's own formats: the export's are not the listing's.
check 'csv json tsv ' qtb list t.qtb -f ''
check 'csv pgsql sqlite xlsx ' qtb export t.qtb --format ''
check 'xlsx ' qtb export t.qtb x.xlsx -f x
check 'json text ' qtb check t.qtb --format ''
check '--deleted ' qtb export t.qtb --de
check '--deleted --format --help -d -f -h ' qtb list t.qtb -
check '--equals ' qtb find t.qtb --e
# find's column: the table's titles, typed as one word each, «№ записи» too.
check 'Код\ товара Цена №\ записи ' qtb find t.qtb ''
check 'Цена ' qtb find --equals t.qtb Ц
check 'Код\ товара ' qtb find -f csv t.qtb 'Код\ т'
check ' ' qtb find missing.qtb ''
check 'folder t.qtb ' qtb find ''

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "completion: all checks passed"
