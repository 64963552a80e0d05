#!/usr/bin/env bash
# Builds the Windows half of the system layer and its test with the MinGW-w64
# cross compiler and runs the test under Wine. Installs both when missing
# (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix wine64)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -I. \
    -o "$work/tst_system.exe" tests/tst_system.cpp platform/system/system_windows.cpp
# A Wine folder of its own, set up on the first run (a few seconds); its
# server is waited for before the folder goes.
export WINEPREFIX="$work/wine" WINEDEBUG=-all
status=0
/usr/lib/wine/wine64 "$work/tst_system.exe" || status=$?
/usr/lib/wine/wineserver -w
exit $status
