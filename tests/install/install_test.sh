#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs:
# the program, its menu entry, its icon in the hicolor theme, and the help page
# with every picture it shows, at the address built into the program.
#   install_test.sh BUILD_FOLDER INSTALL_PREFIX HELP_ADDRESS
set -euo pipefail
build=$1 configured_prefix=$2 address=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { [ -e "$prefix/$1" ] || fail "$1 is not installed"; }

[ -x "$prefix/bin/morvane" ] || fail "bin/morvane is not an installed program"
# The command-line tool beside it, with its manual page and its completion.
[ -x "$prefix/bin/qtb" ] || fail "bin/qtb is not an installed program"
"$prefix/bin/qtb" --help >/dev/null || fail "bin/qtb does not run"
for program in morvane qtb; do
  [ -x "$prefix/bin/$program" ] && { "$prefix/bin/$program" --version | grep -Eq "^$program [0-9]+\.[0-9]+\.[0-9]+$" ||
    fail "bin/$program --version does not name its version"; }
done
need share/bash-completion/completions/qtb
# The manual pages of both programs, in English and in Russian.
for page in man/man1/qtb.1.gz man/ru/man1/qtb.1.gz man/man1/morvane.1.gz man/ru/man1/morvane.1.gz; do
  need "share/$page"
  if command -v man >/dev/null && [ -e "$prefix/share/$page" ]; then
    LC_ALL=C.UTF-8 man --warnings -l "$prefix/share/$page" 2>&1 >/dev/null | grep -q . && fail "share/$page has warnings"
  fi
done
bash -n "$prefix/share/bash-completion/completions/qtb" || fail "the completion of qtb is not valid bash"

desktop=share/applications/morvane.desktop
need "$desktop"
if [ -e "$prefix/$desktop" ]; then
  grep -qx 'Exec=morvane %f' "$prefix/$desktop" || fail "$desktop does not start morvane with the file opened"
  grep -qx 'MimeType=application/x-qtb;' "$prefix/$desktop" || fail "$desktop does not open QTB tables"
  grep -qx 'Icon=morvane' "$prefix/$desktop" || fail "$desktop does not name the icon morvane"
  grep -Eq '^Categories=(.*;)?Office;(.*;)?Database;' "$prefix/$desktop" || fail "$desktop is not in Office/Database"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/$desktop" || fail "$desktop is not a valid desktop entry"
  fi
fi

mime=share/mime/packages/morvane.xml
need "$mime"
if [ -e "$prefix/$mime" ]; then
  grep -q '<mime-type type="application/x-qtb">' "$prefix/$mime" || fail "$mime does not define application/x-qtb"
  grep -q '<glob pattern="\*.qtb"/>' "$prefix/$mime" || fail "$mime does not match *.qtb"
  if command -v update-mime-database >/dev/null; then
    update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "$mime is refused by update-mime-database"
    grep -q '^application/x-qtb:\*\.qtb$' "$prefix/share/mime/globs" || fail "the installed types do not map *.qtb"
  fi
fi
metainfo=share/metainfo/org.example.morvane.Morvane.metainfo.xml
need "$metainfo"
# Software centres find each installed program by the binaries the
# description provides, and say what the exports are.
if [ -e "$prefix/$metainfo" ]; then
  for program in "$prefix"/bin/*; do
    grep -q "<binary>$(basename "$program")</binary>" "$prefix/$metainfo" ||
      fail "$metainfo does not provide the binary $(basename "$program")"
  done
  for export in CSV XLSX SQLite PostgreSQL; do
    grep -q "$export" "$prefix/$metainfo" || fail "$metainfo does not name the export to $export"
  done
fi

for size in 16 32 48 64 128 256; do
  need "share/icons/hicolor/${size}x${size}/apps/morvane.png"
done
need share/icons/hicolor/scalable/apps/morvane.svg

help=share/morvane/help
need "$help/index.html"
if [ -e "$prefix/$help/index.html" ]; then
  pictures=$(grep -o 'src="[^"]*"' "$prefix/$help/index.html" | sed 's/^src="//; s/"$//')
  [ -n "$pictures" ] || fail "the help page shows no picture"
  for picture in $pictures; do
    need "$help/$picture"
  done
fi

# With the default address, "Справка" opens the page installed above: the
# address is the configured prefix's copy of it.
case $address in
  "file://$configured_prefix/"*)
    page=${address#"file://$configured_prefix/"}
    [ "$page" = "$help/index.html" ] || fail "the help address $address is not the installed page"
    ;;
  *) echo "the help address $address is set by hand; not checked against the install" ;;
esac
# The program holds it as 8-bit or as UTF-16 text.
{ strings -a "$prefix/bin/morvane"; strings -a -e l "$prefix/bin/morvane"; } | grep -qxF "$address" ||
  fail "the program does not carry the help address $address"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "installed layout: all checks passed"
