#!/bin/sh
# Installs every Debian package the workstation, its tests and benchmarks need;
# the package lists are read only when something is missing.
set -e
PACKAGES="build-essential cmake pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc tdsodbc
  qt6-charts-dev qt6-webengine-dev libqt6opengl6-dev qt6-httpserver-dev qt6-websockets-dev
  libfreexl-dev libzip-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-liberation
  sqlite3 libsqlite3-dev time poppler-utils
  postgresql postgresql-client libpq-dev util-linux openssl chromium curl iproute2 python3
  clang libclang-rt-14-dev
  wine wine64 mingw-w64 qt6-translations-l10n
  mmdebstrap lintian"

missing=""
for package in $PACKAGES; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
