#!/bin/sh
# Installs the Debian 12 packages Corvane needs to build, run and test
# (only those that are missing). Runs apt-get as root, through sudo when
# needed.
set -eu
PKGS="build-essential cmake pkg-config
qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libsqlite3-dev libgl-dev
libisoburn-dev libisofs-dev libburn-dev xorriso
libgtest-dev libgmock-dev googletest libbenchmark-dev
xvfb xauth fonts-dejavu-core fontconfig openssl patchelf sqlite3 poppler-utils faketime
dosfstools fusefat xdg-utils"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq $missing
