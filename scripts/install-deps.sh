#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev libqt6serialport6
  libsimpleini-dev libicu-dev
  libqt6sql6-sqlite libqt6sql6-psql libxlsxwriter-dev libzip-dev libarchive-dev libpq-dev libexif-dev libcpp-httplib-dev libssl-dev
  postgresql poppler-utils dpkg-dev unzip sqlite3
  fonts-wqy-microhei
  clang libclang-rt-14-dev
  help2man lintian desktop-file-utils appstream bash-completion man-db
  chromium chromium-driver python3-selenium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
