#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (static, Release) from Debian's own qt6-base source package, with
# mingw-w64, against Debian's host Qt tools (moc, rcc, uic of qt6-base-dev-tools). Only what the
# Windows program uses: Core, Gui, Widgets, the windows platform plugin, Test.
#
#   scripts/build-qt-windows.sh            prints the install prefix as its last line
#
# The result lives outside the repository, in
#   ${VALOMER_CACHE:-$HOME/.cache/valomer}/qt-windows-<version>-<key>
# where <key> is a hash of this script's configure options and of the toolchain file. A finished
# build holds the stamp file .valomer-qt-complete; a folder without it, or one that fails the
# quick check below (a missing library, another version), is removed and built again. The
# source and the build tree stay in the cache's work/ folder until the build is installed, so an
# interrupted build resumes.
#
# Needs (scripts/install-deps.sh windows): dpkg-dev, cmake, ninja-build,
# g++-mingw-w64-x86-64-posix, libwine-dev (see supply_wintab), qt6-base-dev-tools and
# qt6-base-dev of the same Qt version, and
# root (or sudo) once to add the deb-src entry. On this 2-core machine the build from nothing
# takes about the time given in README.md. VALOMER_QT_JOBS sets ninja's parallel jobs.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

log() { echo "build-qt-windows: $*" >&2; }
die() { log "$*"; exit 1; }

# The same Qt as the Linux build: the version of Debian's qt6-base-dev (6.4.2+dfsg-10 -> 6.4.2).
debian_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null)" \
  || die "qt6-base-dev-tools is not installed (scripts/install-deps.sh windows)"
qt_version="${debian_version%%+*}"
qt_version="${qt_version%%-*}"

host_files="$(dpkg -L qt6-base-dev-tools qt6-base-dev 2>/dev/null || true)"
host_cmake_dir="$(dirname "$(grep '/cmake/Qt6HostInfo$' <<<"$host_files" | head -1)")"
[ -d "$host_cmake_dir/Qt6CoreTools" ] \
  || die "no host Qt CMake packages (Qt6HostInfo, Qt6CoreTools) found; install qt6-base-dev"

toolchain="$repo/cmake/mingw-w64.cmake"
# Everything that shapes the result. Changing any line gives another cache folder.
options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir"
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_MANUAL_TESTS=OFF
  -DFEATURE_static_runtime=ON
  -DFEATURE_pkg_config=OFF
  -DFEATURE_gui=ON
  -DFEATURE_widgets=ON
  -DFEATURE_testlib=ON
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_opengl=OFF
  -DINPUT_opengl=no
  -DFEATURE_vulkan=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_openssl=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_glib=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_sql_sqlite=OFF
  -DFEATURE_zstd=OFF
)
key="$( { printf '%s\n' "$qt_version" "${options[@]}"; cat "$toolchain"; } \
  | sha256sum | cut -c1-12)"

cache="${VALOMER_CACHE:-$HOME/.cache/valomer}"
prefix="$cache/qt-windows-$qt_version-$key"
stamp="$prefix/.valomer-qt-complete"
work="$cache/work"
build="$work/qt-windows-$qt_version-$key-build"

# Quick check of a finished folder: the stamp names this version and key, and every library and
# CMake package the program links is there and says the same version.
cache_is_good() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$qt_version $key" ] || return 1
  local file
  for file in lib/libQt6Core.a lib/libQt6Gui.a lib/libQt6Widgets.a lib/libQt6Test.a \
      plugins/platforms/libqwindows.a lib/cmake/Qt6/Qt6Config.cmake \
      lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake lib/cmake/Qt6Test/Qt6TestConfig.cmake \
      lib/cmake/Qt6Gui/Qt6QWindowsIntegrationPluginTargets.cmake; do
    [ -s "$prefix/$file" ] || { log "cache $prefix lacks $file"; return 1; }
  done
  grep -q "PACKAGE_VERSION \"$qt_version\"" "$prefix/lib/cmake/Qt6Core/Qt6CoreConfigVersionImpl.cmake" \
    2>/dev/null || grep -q "PACKAGE_VERSION \"$qt_version\"" \
    "$prefix/lib/cmake/Qt6Core/Qt6CoreConfigVersion.cmake" 2>/dev/null \
    || { log "cache $prefix is not Qt $qt_version"; return 1; }
}

# One build at a time: a second one in the same work tree would break the first (two worktrees'
# scripts/build-windows.sh, say). The second waits here, then finds the cache made.
mkdir -p "$cache"
exec 9>"$cache/.build-qt-windows.lock"
flock 9 || die "cannot lock $cache/.build-qt-windows.lock"

if cache_is_good; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi
if [ -e "$prefix" ]; then
  log "removing the incomplete or failing cache $prefix"
  rm -rf "$prefix"
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Debian's source package, fetched as a Debian user would: a deb-src entry of our own beside the
# system's deb entries (same mirrors, suites and key), then apt-get source.
fetch_source() {
  local sources=/etc/apt/sources.list.d/valomer-deb-src.sources
  if ! apt-get source --print-uris "qt6-base=$debian_version" >/dev/null 2>&1; then
    local system=/etc/apt/sources.list.d/debian.sources
    [ -f "$system" ] || die "no $system to mirror; add a deb-src line for qt6-base yourself"
    log "adding $sources"
    sed -e 's/^Types:.*/Types: deb-src/' "$system" | as_root tee "$sources" >/dev/null
    as_root apt-get update -qq
  fi
  mkdir -p "$work/source"
  (cd "$work/source" && apt-get source -qq "qt6-base=$debian_version") >&2
}

source_dir="$(find "$work/source" -maxdepth 1 -type d -name "qt6-base-*" 2>/dev/null | head -1 || true)"
if [ -z "$source_dir" ] || [ ! -f "$source_dir/CMakeLists.txt" ]; then
  rm -rf "$work/source"
  fetch_source
  source_dir="$(find "$work/source" -maxdepth 1 -type d -name "qt6-base-*" | head -1)"
  [ -n "$source_dir" ] || die "apt-get source gave no qt6-base folder in $work/source"
fi

# Debian's source leaves out the Wacom tablet headers (src/3rdparty/wintab: their licence does
# not allow changes), which the windows platform plugin includes. Wine's own wintab.h and
# pktdef.h (LGPL, package libwine-dev) stand in, with the two macros of Wine's headers that they
# use and the API macro of the original.
supply_wintab() {
  local wine_headers=/usr/include/wine/wine/windows folder="$source_dir/src/3rdparty/wintab"
  [ -f "$wine_headers/wintab.h" ] && [ -f "$wine_headers/pktdef.h" ] \
    || die "no $wine_headers/wintab.h and pktdef.h; install libwine-dev"
  mkdir -p "$folder"
  cp "$wine_headers/wintab.h" "$folder/wine_wintab.h"
  cp "$wine_headers/pktdef.h" "$folder/pktdef.h"
  cat >"$folder/wintab.h" <<'HEADER'
/* Wine's wintab.h, standing in for the Wacom header that Debian's source leaves out. */
#ifndef VALOMER_WINTAB_H
#define VALOMER_WINTAB_H
#include <windows.h>
#ifndef API
#define API WINAPI
#endif
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#include "wine_wintab.h"
#endif
HEADER
}
[ -f "$source_dir/src/3rdparty/wintab/wintab.h" ] || supply_wintab

log "Qt $qt_version from $source_dir"
log "building in $build, installing into $prefix"
mkdir -p "$build"
start=$(date +%s)
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$build/configure.log" 2>&1 \
  || { tail -50 "$build/configure.log" >&2; die "configure failed, see $build/configure.log"; }
# Processor time of the finished children (fields 16 and 17 of /proc/PID/stat, in clock ticks):
# with other work on the machine the wall time says little, the processor time says what the
# build costs.
children_cpu_seconds() {
  local stat fields
  stat="$(cat /proc/$$/stat)"
  read -ra fields <<<"${stat##*) }"
  echo $(( (fields[13] + fields[14]) / $(getconf CLK_TCK) ))
}
cpu_before=$(children_cpu_seconds)
ninja -C "$build" -j"${VALOMER_QT_JOBS:-$(nproc)}" >"$build/build.log" 2>&1 \
  || { tail -50 "$build/build.log" >&2; die "build failed, see $build/build.log"; }
ninja -C "$build" install >"$build/install.log" 2>&1 \
  || { tail -30 "$build/install.log" >&2; die "install failed, see $build/install.log"; }
echo "$qt_version $key" >"$stamp"
cache_is_good || die "the fresh build in $prefix fails its own check"
rm -rf "$build"  # 2 GB of objects; the installed Qt is all that is used from here on
log "built in $(( ($(date +%s) - start) / 60 )) min, $(( ($(children_cpu_seconds) - cpu_before) / 60 )) min of processor time on $(nproc) cores"
echo "$prefix"
