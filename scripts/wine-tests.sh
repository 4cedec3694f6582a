#!/usr/bin/env bash
# Cross-builds the Windows layers (link, timing, the window's Win32 calls and their tests) with
# mingw-w64 and runs every Windows test program under Wine. Exits non-zero when a test fails.
#
#   scripts/masked.sh scripts/wine-tests.sh [build-folder]     (default folder: build-wine)
#   scripts/masked.sh scripts/wine-tests.sh --built folder
#
# The second form builds nothing: it runs the test programs of a cross-build made already, such
# as scripts/build-windows.sh's, whose window tests (Qt Test) run on Qt's offscreen platform
# with the DejaVu fonts that the Linux tests see.
#
# Needs: cmake, g++-mingw-w64-x86-64, googletest (the source in /usr/src/googletest), wine,
# wine64, fonts-dejavu-core. No display and no sound device are needed.
#
# Wine maps the serial devices it finds (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*) to COM names,
# and on these machines /dev/ttyS0 is the console. So this script runs only where every such
# device is masked by /dev/null (scripts/masked.sh does that), and its Wine prefix lets no COM
# name reach a device: Wine's device manager (mountmgr.sys), which makes those mappings, is
# switched off, and com1/com2 lead to paths that do not exist.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=serial-devices-masked.sh
. scripts/serial-devices-masked.sh

find_tool() {  # the first of the given commands that exists
  local candidate
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return
    fi
  done
  echo "wine-tests: none of $* found (apt-get install wine wine64)" >&2
  exit 2
}

refuse_unless_serial_devices_masked wine-tests
built=0
if [ "${1:-}" = --built ]; then
  built=1
  shift
  [ -f "${1:-}/CTestTestfile.cmake" ] || { echo "wine-tests: --built needs a build folder" >&2; exit 2; }
fi
build="$(mkdir -p "${1:-build-wine}" && cd "${1:-build-wine}" && pwd)"
wine="$(find_tool /usr/lib/wine/wine64 wine64 wine)"
wineserver="$(find_tool /usr/lib/wine/wineserver wineserver)"

if [ "$built" -eq 0 ]; then
  echo "== Cross-building into $build"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVALOMER_WINDOW=OFF \
    -DVALOMER_BENCH=OFF -DVALOMER_E2E=OFF -DVALOMER_WERROR=ON >"$build/configure.log" \
    || { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" -j"$(nproc)" >"$build/build.log" || { cat "$build/build.log"; exit 1; }
fi

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko install prompts, and no device manager (see above).
export WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d"
unset DISPLAY WAYLAND_DISPLAY

no_port="$build/no-such-port"  # never created
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Creating the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; exit 1; }
fi
# The same settings in the prefix itself, for anyone who starts Wine in it by hand: no device
# manager, COM1 and COM2 on paths that do not exist (in case it runs all the same), and the
# null display driver, which gives windows without a display.
settings="$build/wine-settings.reg"
cat >"$settings.new" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]
"mountmgr.sys"=""

[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]
"Graphics"="null"

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"COM1"="$no_port/COM1"
"COM2"="$no_port/COM2"
REG
if ! cmp -s "$settings.new" "$settings"; then
  "$wine" regedit /S "$settings.new" >>"$build/wineboot.log" 2>&1
  mv "$settings.new" "$settings"
fi
"$wineserver" -k 2>/dev/null || true
rm -f "$WINEPREFIX"/dosdevices/com*
ln -s "$no_port/COM1" "$WINEPREFIX/dosdevices/com1"
ln -s "$no_port/COM2" "$WINEPREFIX/dosdevices/com2"

# One wineserver for all the test programs, instead of one start-up each.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export VALOMER_COM1="$(windows_path "$no_port/COM1")"
export VALOMER_COM2="$(windows_path "$no_port/COM2")"
# The window tests: Qt's offscreen platform, which on Windows reads its fonts from a folder.
# Wine passes QT_* variables to its programs only when they are written WINEQT_*.
export WINEQT_QPA_PLATFORM=offscreen
export WINEQT_QPA_FONTDIR="$(windows_path /usr/share/fonts/truetype/dejavu)"

# The test programs that CTest knows, each run once (ctest itself cannot start a .exe here):
# "qt<TAB>program" for the window's Qt Test programs (label window), "gtest<TAB>program" else.
# A test whose program was not built has no command: that stops the run, rather than leave the
# rest of the list unseen.
listing="$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    if "command" not in test:
        sys.exit("wine-tests: " + test["name"] + " has no program: build it first")
    labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
    print(("qt" if "window" in labels else "gtest") + "\t" + test["command"][0])' | sort -u)" || exit 1
mapfile -t programs <<< "$listing"
if [ ${#programs[@]} -eq 0 ]; then
  echo "wine-tests: no test programs were built" >&2
  exit 1
fi

failures=()
for entry in "${programs[@]}"; do
  kind="${entry%%$'\t'*}"
  program="${entry#*$'\t'}"
  brief=(--gtest_brief=1)
  # A Qt Test program is a windowed one: under Wine its standard output reaches no terminal, so
  # it writes its results to a file, shown here.
  results="$build/qt-results/$(basename "$program" .exe).txt"
  if [ "$kind" = qt ]; then
    mkdir -p "$build/qt-results"
    rm -f "$results"
    brief=(-silent -o "$(windows_path "$results"),txt")
  fi
  echo "== $(basename "$program")"
  if ! (cd "$(dirname "$program")" && timeout 600 "$wine" "$program" "${brief[@]}"); then
    failures+=("$(basename "$program")")
  fi
  if [ "$kind" = qt ] && [ -f "$results" ]; then cat "$results"; fi
done
if [ ${#failures[@]} -ne 0 ]; then
  echo "wine-tests: FAILED: ${failures[*]}"
  exit 1
fi
echo "wine-tests: all ${#programs[@]} test programs passed"
