#!/usr/bin/env bash
# Runs the Windows programs end to end under Wine, through Wine's own serial layer: COM2 of a
# Wine prefix of these tests' own is a pseudo-terminal that the fake UART takes over inside
# Wine's serial calls (tests/e2e/wine_support.py tells how). Then the installer: a silent
# install, the installed window started from its Start-menu entry, an upgrade and a silent
# uninstall, in a copy of the prefix (tests/e2e/test_wine_installer.py). Exits non-zero when a
# test fails.
#
#   scripts/masked.sh scripts/wine-e2e.sh [windows-build-folder]   (default: build-windows)
#
# The folder is scripts/build-windows.sh's (the programs as zipped, in zip/valomer-*/, or as
# built, in src/app/), the CMake folder of any cross-build, or a folder holding the programs.
# Without valomer.exe the window's session and the installer's test are skipped, with the
# reason; so is the installer's test without the installer.
#
# Needs: wine, wine64, cmake and g++ (the fake UART and the Linux recorder are built here, into
# build-wine-e2e/), python3; for the window also Xvfb, openbox, xdotool, ImageMagick, x11-utils.
#
# Never a device: runs only where every /dev/ttyS* is masked by /dev/null (scripts/masked.sh);
# the prefix has Wine's device manager (mountmgr.sys, which maps /dev/ttyS* to COM names)
# switched off, COM1 on a path that does not exist, and COM2 on that path too except while a
# test points it at a pseudo-terminal of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=serial-devices-masked.sh
. scripts/serial-devices-masked.sh

refuse_unless_serial_devices_masked wine-e2e
windows_build="$(cd "${1:-${VALOMER_WINDOWS_BUILD:-build-windows}}" 2>/dev/null && pwd)" || {
  echo "wine-e2e: no Windows build folder ${1:-${VALOMER_WINDOWS_BUILD:-build-windows}}" \
    "(scripts/build-windows.sh makes one)" >&2
  exit 2
}
if [ -z "$(find "$windows_build" -maxdepth 3 -name valomer-record.exe -print -quit)" ]; then
  echo "wine-e2e: no valomer-record.exe in $windows_build" >&2
  exit 2
fi
for tool in /usr/lib/wine/wine64 /usr/lib/wine/wineserver; do
  [ -x "$tool" ] || { echo "wine-e2e: $tool is missing (apt-get install wine wine64)" >&2; exit 2; }
done

work="$(mkdir -p build-wine-e2e && cd build-wine-e2e && pwd)"
linux="$work/linux"

echo "== The fake UART and the Linux recorder, into $linux"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$linux"
cmake -S . -B "$linux" -DVALOMER_WINDOW=OFF -DVALOMER_BENCH=OFF -DVALOMER_WERROR=ON \
  "${launcher[@]}" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$linux" --target valomer_fake_uart valomer_record -j"$(nproc)" \
  >"$work/build.log" || { cat "$work/build.log"; exit 1; }

export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY LD_PRELOAD
no_port="$work/no-such-port"  # never created
wineserver=/usr/lib/wine/wineserver

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Wine makes the whole prefix, its drive links included, only where there is no folder yet.
  echo "== Creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
fi
# COM1 and COM2 lead nowhere (with the device manager off, Wine makes no other COM names).
rm -f "$WINEPREFIX"/dosdevices/com*
ln -s "$no_port/COM1" "$WINEPREFIX/dosdevices/com1"
ln -s "$no_port/COM2" "$WINEPREFIX/dosdevices/com2"
# The same in the prefix itself, for anyone who starts Wine in it by hand.
settings="$work/wine-settings.reg"
cat >"$settings.new" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]
"mountmgr.sys"=""
"winemenubuilder.exe"=""

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"COM1"="$no_port/COM1"
"COM2"="$no_port/COM2"
REG
if ! cmp -s "$settings.new" "$settings"; then
  /usr/lib/wine/wine64 regedit /S "$settings.new" >>"$work/wineboot.log" 2>&1
  mv "$settings.new" "$settings"
else
  rm -f "$settings.new"
fi
# Lets the prefix's first start finish its set-up (wineboot goes on in the background): a
# server killed in the middle of it leaves a prefix that sets itself up again at every start.
"$wineserver" -w

echo "== The Windows programs of $windows_build under Wine"
cd tests/e2e
export VALOMER_WINDOWS_BUILD="$windows_build"
export VALOMER_E2E_WINE_PREFIX="$WINEPREFIX"
export VALOMER_E2E_FAKE_UART="$linux/tests/e2e/libvalomer_fake_uart.so"
export VALOMER_E2E_RECORDER="$linux/src/app/valomer-record"
export VALOMER_COM1="$no_port/COM1" VALOMER_COM2="$no_port/COM2"
export VALOMER_E2E_SCREENSHOTS="$work/screenshots"
export PYTHONDONTWRITEBYTECODE=1
status=0
timeout 1200 python3 -m unittest -v test_wine_recorder test_wine_window test_wine_installer \
  || status=$?
"$wineserver" -k 2>/dev/null || true
exit "$status"
