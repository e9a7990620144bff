#!/usr/bin/env bash
# qtb's bash completion offers what each argument takes: CSV files for the
# file import reads, any file for the file export writes, tables elsewhere.
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")
source /usr/share/bash-completion/bash_completion
source "$completion"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch a.csv B.CSV t.qtb notes.txt
mkdir folder

# The words offered for a command line whose last word is being typed.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _qtb qtb "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

failures=0
check() {
  local expected=$1
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$expected" ] || { echo "FAIL: «$*» offers «$got», not «$expected»"; failures=$((failures + 1)); }
}
check 'B.CSV a.csv folder ' qtb import ''
check 'folder t.qtb ' qtb import a.csv ''
check 'folder t.qtb ' qtb export ''
check 'B.CSV a.csv folder notes.txt t.qtb ' qtb export t.qtb ''
check 'B.CSV a.csv folder notes.txt t.qtb ' qtb export --separator , t.qtb ''
check 'notes.txt ' qtb export t.qtb n
check 'folder t.qtb ' qtb list ''
check 'folder t.qtb ' qtb repair t.qtb ''
check 'csv ' qtb list t.qtb --format c

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "completion: all checks passed"
