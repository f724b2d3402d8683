#!/bin/sh
# Installs every Debian package the workstation, its tests and benchmarks need.
set -e
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config git \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc tdsodbc \
  qt6-charts-dev qt6-webengine-dev libqt6opengl6-dev \
  libfreexl-dev liborcus-dev libixion-dev libboost-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth fonts-dejavu-core fonts-liberation \
  sqlite3 libsqlite3-dev time \
  clang libclang-rt-14-dev
