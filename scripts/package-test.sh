#!/bin/bash
# Checks the packages of BUILD/packages as a site would meet them: lintian
# (no errors), then a clean Debian 12 root made with mmdebstrap, where
# `apt-get install ./orvek-psi_*.deb` pulls the dependencies from the
# registry, and an ordinary user starts the workstation under xvfb-run with
# relay-sim from the second package feeding it (package-test-user.sh); at the
# end removing the packages must leave the user's data folder.
# Needs root (mmdebstrap's root mode, chroot) and the network; the downloaded
# packages are kept in ORVEK_APT_CACHE (default /var/cache/orvek-package-test)
# for the next run.
#   scripts/package-test.sh [BUILD_DIR]   (default: ROOT/build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
PACKAGES=$BUILD/packages
CACHE=${ORVEK_APT_CACHE:-/var/cache/orvek-package-test}
started=$(date +%s)
say() { echo "package-test: $*" >&2; }

shopt -s nullglob
main=("$PACKAGES"/orvek-psi_*.deb)
sim=("$PACKAGES"/orvek-relay-sim_*.deb)
if [[ ${#main[@]} -ne 1 || ${#sim[@]} -ne 1 ]]; then
  say "expected one orvek-psi and one orvek-relay-sim package in $PACKAGES (scripts/package.sh makes them)"
  exit 1
fi
ls -l "$PACKAGES"/*.deb "$PACKAGES"/*.zip 2>/dev/null | awk '{ printf "package-test: %10d  %s\n", $5, $9 }' >&2

say "lintian"
lintian --fail-on error --display-info --allow-root "$PACKAGES"/*.deb || { say "lintian reports errors"; exit 1; }

if [[ $(id -u) -ne 0 ]]; then
  say "a clean root needs root (mmdebstrap --mode=root, chroot)"
  exit 1
fi
mkdir -p "$CACHE"
say "a clean Debian 12 root with mmdebstrap; the packages are installed into it"
# The hooks run on this machine with the new root as $1; mmdebstrap mounts
# /proc, /sys and /dev into it and removes it at the end.
mmdebstrap --quiet --variant=apt --mode=root --skip=download/empty --skip=essential/unlink \
  --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
  --setup-hook="sync-in $CACHE /var/cache/apt/archives/" \
  --customize-hook='mkdir -p "$1"/tmp/orvek' \
  --customize-hook="copy-in ${main[0]} ${sim[0]} $ROOT/scripts/package-test-user.sh $ROOT/tests/fixtures/workbooks/serials.xlsx /tmp/orvek" \
  --customize-hook='chroot "$1" sh -c "cd /tmp/orvek && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./orvek-psi_*.deb ./orvek-relay-sim_*.deb xvfb xauth >/tmp/orvek/apt.log"' \
  --customize-hook="sync-out /var/cache/apt/archives $CACHE" \
  --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash psi-operator' \
  --customize-hook='chroot "$1" runuser -u psi-operator -- /bin/bash /tmp/orvek/package-test-user.sh' \
  --customize-hook='chroot "$1" sh -c "DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orvek-psi orvek-relay-sim >/dev/null"' \
  --customize-hook='test -f "$1"/home/psi-operator/.local/share/orvek-psi/orvek.db && ! test -e "$1"/usr/bin/orvek-psi' \
  bookworm /dev/null \
  "deb http://deb.debian.org/debian bookworm main" \
  "deb http://deb.debian.org/debian bookworm-updates main" \
  "deb http://deb.debian.org/debian-security bookworm-security main"
say "passed in $(($(date +%s) - started)) s (packages kept in $CACHE)"
