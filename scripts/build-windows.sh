#!/usr/bin/env bash
# Builds the Windows program from this code base: valomer.exe and valomer-record.exe, linked
# statically against Qt for Windows (scripts/build-qt-windows.sh builds it once into a cache
# outside the repository) and the compiler's libraries, plus every test program for Windows;
# then zips the programs with their cues, read-me and licence, makes the installer of the same
# files, and checks that the programs need no DLL besides Windows' own.
#
#   scripts/build-windows.sh [folder]          (default folder: build-windows)
#
# Gives folder/valomer-<version>-windows-x64.zip, which unpacks to a folder holding exactly
# valomer.exe, valomer-record.exe, 3.wav, 6.wav, PREBERI.txt and LICENCA.txt, and
# folder/valomer-<version>-windows-x64-setup.exe (NSIS; see packaging/windows/). The test
# programs stay in the build folder; scripts/wine-tests.sh --built folder runs them under Wine,
# scripts/wine-e2e.sh folder the programs and the installer. Needs what build-qt-windows.sh needs
# and makensis (scripts/install-deps.sh windows); ccache is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"

build="$(mkdir -p "${1:-build-windows}" && cd "${1:-build-windows}" && pwd)"
qt="$(scripts/build-qt-windows.sh | tail -1)"
[ -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ] || { echo "build-windows: no Qt in '$qt'" >&2; exit 1; }

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo}"
fi

echo "== Cross-building the Windows program into $build (Qt: $qt)"
# Qt's toolchain file finds the Windows Qt and the host tools, and chains on to our own. -O2
# as in the other builds: at -O3 GCC 12 warns falsely about std::string copies (-Wrestrict,
# GCC bug 105329), and warnings are errors.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DVALOMER_WERROR=ON -DVALOMER_BENCH=OFF -DVALOMER_E2E=OFF \
  "${launcher[@]}" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 \
  || { tail -80 "$build/build.log"; exit 1; }
cmake --build "$build" --target windows-zip windows-installer >>"$build/build.log" 2>&1 \
  || { tail -30 "$build/build.log"; exit 1; }

# Nothing but Windows' own DLLs: a name outside this list would have to come with the zip.
system_dlls='^(KERNEL32|USER32|GDI32|GDI32FULL|ADVAPI32|SHELL32|OLE32|OLEAUT32|COMDLG32|COMCTL32|IMM32|WINMM|VERSION|UXTHEME|DWMAPI|SHLWAPI|SHCORE|SETUPAPI|WTSAPI32|NETAPI32|USERENV|WS2_32|MPR|CRYPT32|D3D9|D3D11|D3D12|DXGI|DWRITE|D2D1|AUTHZ|NTDLL|MSVCRT|UCRTBASE|API-MS-WIN-[A-Z0-9-]+)\.DLL$'
zip="$(ls "$build"/valomer-*-windows-x64.zip)"
stage="$build/zip/$(basename "$zip" .zip)"
status=0
for program in "$stage/valomer.exe" "$stage/valomer-record.exe"; do
  mapfile -t dlls < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
  for dll in "${dlls[@]}"; do
    if ! tr '[:lower:]' '[:upper:]' <<<"$dll" | grep -Eq "$system_dlls"; then
      echo "build-windows: $(basename "$program") needs $dll, which Windows does not have" >&2
      status=1
    fi
  done
  echo "$(basename "$program"): $(du -k "$program" | cut -f1) KiB, imports ${dlls[*]}"
done
[ "$status" -eq 0 ] || exit 1

# Each program holds one manifest, ours: a second one (the compiler's default, linked in when
# ours is missing) would take away the DPI awareness, and Windows would scale the window blurred.
for program in "$stage/valomer.exe" "$stage/valomer-record.exe"; do
  manifests="$(grep -a -c '<assembly ' "$program" || true)"
  if [ "$manifests" != 1 ] || ! grep -a -q '<dpiAwareness[^>]*>PerMonitorV2<' "$program"; then
    echo "build-windows: $(basename "$program") holds $manifests manifests, not this project's one" >&2
    exit 1
  fi
done

# The zip holds the one folder and exactly these files.
listing="$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')"
name="$(basename "$zip" .zip)"
expected="$name/3.wav $name/6.wav $name/LICENCA.txt $name/PREBERI.txt $name/valomer-record.exe"
expected+=" $name/valomer.exe "
if [ "$listing" != "$expected" ]; then
  echo "build-windows: the zip holds '$listing', not '$expected'" >&2
  exit 1
fi
echo "build-windows: $zip"
echo "build-windows: $build/$name-setup.exe"
