#!/usr/bin/env bash
# Installs what building, running and testing Valomer needs, from Debian's archive, and only
# what is missing. Usage: scripts/install-deps.sh [run|package|screenshot|windows|test]
#   run         build and run the program
#   package     also build and check the Debian package (scripts/make-deb.sh, check-deb.sh)
#   screenshot  also make the README's picture (scripts/screenshot.sh)
#   windows     also build Qt for Windows and the Windows zip (scripts/build-windows.sh)
#   test        everything scripts/test.sh runs, the package and Windows stages included
set -euo pipefail

# qt6-translations-l10n: Qt's own Slovene texts (the file dialog, the boxes' buttons).
# libcanberra-dev: the cues; libasound2-dev: ALSA, only to keep its messages about a missing card
# off the window's standard error. libftdi1-dev, libusb-1.0-0-dev: FTDI adapters in bit-bang mode.
run_packages=(cmake g++ make pkg-config libsystemd-dev qt6-base-dev libcanberra-dev libasound2-dev
              libgl-dev qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra python3 qt6-translations-l10n
              libftdi1-dev libusb-1.0-0-dev)
# dpkg-dev: dpkg-shlibdeps and dpkg-buildflags; file: CPack finds the programs to strip and to
# look up with it.
package_packages=(dpkg-dev file lintian desktop-file-utils appstream)
screenshot_packages=(xvfb openbox xdotool imagemagick x11-utils optipng)
# Qt for Windows is built from Debian's qt6-base source (apt-get source needs dpkg-dev) with
# the host tools of qt6-base-dev-tools; the posix thread model of mingw-w64, as Qt needs;
# libwine-dev for the tablet headers that Debian's Qt source leaves out; nsis (makensis) for the
# installer.
windows_packages=(dpkg-dev ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  qt6-base-dev-tools libwine-dev ccache nsis)
# locales: the tests run the window once more under sl_SI.UTF-8, generated below.
# python3-numpy, python3-pandas: the README's ways of reading a record, tried by a test.
# umockdev, libumockdev-dev: a modelled FTDI chip under the real libusb and libftdi1.
# x11-xserver-utils: xrandr, which splits the test X server into a 100 % and a 200 % monitor.
test_packages=(libgtest-dev googletest libbenchmark-dev xvfb xdotool imagemagick x11-utils
               x11-xserver-utils
               openbox util-linux g++-mingw-w64-x86-64 wine wine64 dbus-daemon rtkit polkitd
               locales python3-numpy python3-pandas umockdev libumockdev-dev
               "${package_packages[@]}" "${windows_packages[@]}")

wanted=("${run_packages[@]}")
case "${1:-run}" in
  run) ;;
  package) wanted+=("${package_packages[@]}") ;;
  screenshot) wanted+=("${screenshot_packages[@]}") ;;
  windows) wanted+=("${windows_packages[@]}") ;;
  test) wanted+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [run|package|screenshot|windows|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Slovene locale the tests run the window under, as its users' desktops do.
if [ "${1:-run}" = test ] && ! locale -a 2>/dev/null | grep -qix 'sl_SI\.utf-\?8'; then
  echo "Generating the locale sl_SI.UTF-8"
  $sudo localedef -i sl_SI -f UTF-8 sl_SI.UTF-8
fi
