#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built: it holds morvane
# and qtb with their manual pages, the menu entry, the icon, the ".qtb" type,
# the help page, the AppStream description and the completion; the programs
# answer --help and --version; each manual page reads under a C and under a
# Russian locale and names only pages that exist; lintian finds no error and
# no warning.
#   package_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { [ -e "$root/$1" ] || fail "$1 is not in the package"; }

for program in morvane qtb; do
  if [ -x "$root/usr/bin/$program" ]; then
    out=$("$root/usr/bin/$program" --version) || fail "$program --version fails"
    [ "$out" = "$program $version" ] || fail "$program --version says «$out», not «$program $version»"
    # No display is needed to ask for help.
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --help) || fail "$program --help fails"
    grep -q "$program" <<<"$out" || fail "$program --help does not name the program: $out"
  else
    fail "usr/bin/$program is not a program in the package"
  fi
done

# The manual pages: English under man1 for any locale, Russian under ru/man1.
for page in morvane qtb; do
  need usr/share/man/man1/$page.1.gz
  need usr/share/man/ru/man1/$page.1.gz
done
export MANPATH=$root/usr/share/man MANWIDTH=80
for page in morvane qtb; do
  [ -e "$root/usr/share/man/man1/$page.1.gz" ] || continue
  # C locale: the English page, plain ASCII, and man has nothing to say.
  text=$(LC_ALL=C man --warnings "$page" 2>"$scratch/err") || fail "man $page fails under the C locale"
  [ -s "$scratch/err" ] && fail "man $page under the C locale: $(head -3 "$scratch/err")"
  grep -q '^NAME' <<<"$text" || fail "man $page under the C locale is not the English page"
  LC_ALL=C grep -q '[^[:print:][:space:]]' <<<"$text" && fail "man $page under the C locale prints bytes it cannot show"
  # Russian: the Russian page in UTF-8.
  if locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then russian=(env LC_ALL=ru_RU.UTF-8 man --warnings)
  else russian=(env LC_ALL=C.UTF-8 man --warnings -L ru_RU.UTF-8); fi
  text=$("${russian[@]}" "$page" 2>"$scratch/err") || fail "man $page fails in Russian"
  [ -s "$scratch/err" ] && fail "man $page in Russian: $(head -3 "$scratch/err")"
  grep -q '^ИМЯ' <<<"$text" || fail "man $page in Russian is not the Russian page"
done
# Every page named in a page's references is in the package, in that language.
while IFS= read -r source; do
  dir=$(dirname "$source")
  for ref in $(zcat "$source" | sed -n 's/^\.BR \([a-z0-9_-]*\) (\([1-9]\)).*/\1.\2/p'); do
    [ -e "$dir/$ref.gz" ] || fail "${source#"$root/"} names $ref, which is not in the package"
  done
done < <(find "$root/usr/share/man" -name '*.gz')

desktop=usr/share/applications/morvane.desktop
need "$desktop"
[ -e "$root/$desktop" ] && { desktop-file-validate "$root/$desktop" || fail "$desktop is not a valid desktop entry"; }
need usr/share/icons/hicolor/48x48/apps/morvane.png
need usr/share/icons/hicolor/scalable/apps/morvane.svg
mime=usr/share/mime/packages/morvane.xml
need "$mime"
[ -e "$root/$mime" ] && { grep -q '<glob pattern="\*.qtb"/>' "$root/$mime" || fail "$mime does not match *.qtb"; }
need usr/share/morvane/help/index.html
need usr/share/bash-completion/completions/qtb
need usr/share/doc/morvane/copyright
need usr/share/doc/morvane/changelog.gz
metainfo=usr/share/metainfo/org.example.morvane.Morvane.metainfo.xml
need "$metainfo"
[ -e "$root/$metainfo" ] && { appstreamcli validate --no-net "$root/$metainfo" >"$scratch/err" 2>&1 ||
  fail "$metainfo: $(cat "$scratch/err")"; }

# lintian, as Debian's archive would run it; any error or warning fails.
if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1; then
  fail "lintian reports an error or a warning:"
  grep -v 'running with root privileges' "$scratch/lintian" || true
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package $(basename "$deb"): all checks passed"
