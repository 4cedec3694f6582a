#!/usr/bin/env bash
# Builds the Debian packages valomer_<version>_amd64.deb (the window) and
# valomer-record_<version>_amd64.deb (the recorder, without Qt): a Release build without tests
# and benchmarks, compiled with Debian's hardening flags, packaged by CPack from the install rules.
# Usage: scripts/make-deb.sh [build-folder]      (default build-deb; the packages land there)
# Install both with: sudo apt-get install ./build-deb/valomer_*.deb ./build-deb/valomer-record_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
folder="${1:-build-deb}"

# The flags dpkg-buildpackage would pass (stack protector, fortified calls, read-only
# relocations bound at start), so the program is built as Debian builds its own.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DVALOMER_TESTS=OFF -DVALOMER_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "${launcher[@]}"
cmake --build "$folder" -j"$(nproc)"
rm -f "$folder"/valomer_*.deb "$folder"/valomer-record_*.deb
(cd "$folder" && cpack -G DEB)
ls "$folder"/valomer_*.deb "$folder"/valomer-record_*.deb
