#!/usr/bin/env bash
# Installs the Debian packages Morvane needs to build, run and test, when any
# is missing. Without root it names the packages instead.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libxlsxwriter-dev libcsv-dev libcli11-dev libzip-dev libisal-dev libexpat1-dev python3-openpyxl libglib2.0-dev
  zlib1g-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  dpkg-dev file ccache
  appstream shared-mime-info unzip
  locales libsqlite3-dev postgresql libicu-dev
  lintian man-db bash-completion desktop-file-utils poppler-utils
)

# The Russian locale the tests run the program under (the export's test
# compares it with C.UTF-8): generated once, when missing.
need_locale() {
  ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'
}
make_locale() {
  if need_locale; then
    echo "Создаётся локаль ru_RU.UTF-8"
    sed -i 's/^# *\(ru_RU\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ru_RU\.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  if need_locale; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "Нет локали ru_RU.UTF-8. Создайте её от имени root: раскомментируйте ru_RU.UTF-8 в /etc/locale.gen и выполните locale-gen" >&2
      exit 1
    fi
    make_locale
  fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Не хватает пакетов. Установите их от имени root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Устанавливаются пакеты: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# PostgreSQL is for the tests, which start a cluster of their own in a
# temporary folder: the package makes no cluster and starts no server.
if [[ " ${missing[*]} " == *" postgresql "* ]]; then
  mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" > /etc/postgresql-common/createcluster.d/morvane.conf
fi
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
make_locale
