#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# only those that are missing. Runs apt-get through sudo when not root.
# With --package: also what building, checking and trying the Debian package
# needs.
set -euo pipefail

packages=(
    cmake g++ make pkg-config clang libclang-rt-14-dev
    qt6-base-dev qt6-translations-l10n libgl-dev
    libsqlite3-dev sqlite3 bc time poppler-utils
    libminizip-dev zlib1g-dev python3 python3-openpyxl
    libpq-dev postgresql libqpdf-dev qpdf libsodium-dev gnumeric mupdf-tools
    libzip-dev libfreexl-dev libgsf-1-dev mdbtools-dev libreoffice-calc-nogui python3-uno
    libcups2-dev cups-daemon cups-client
    fonts-arphic-uming fonts-noto-cjk fonts-dejavu-core
)
if [ "${1:-}" = --package ]; then
    packages+=(debhelper dpkg-dev fakeroot help2man lintian desktop-file-utils appstream
               xvfb xauth xdotool dex)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
