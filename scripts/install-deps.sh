#!/usr/bin/env bash
# Installs what building, running and testing Valomer needs, from Debian's archive, and only
# what is missing. Usage: scripts/install-deps.sh [run|test]
set -euo pipefail

run_packages=(cmake g++ make pkg-config libsystemd-dev qt6-base-dev qt6-multimedia-dev libgl-dev
              qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra python3)
test_packages=(libgtest-dev googletest libbenchmark-dev xvfb xdotool imagemagick x11-utils
               util-linux g++-mingw-w64-x86-64 wine wine64 dbus-daemon rtkit)

wanted=("${run_packages[@]}")
[ "${1:-run}" = test ] && wanted+=("${test_packages[@]}")

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
