#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test: the suite, the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the Windows program and its
# tests cross-built (with Qt for Windows, built once into a cache outside the repository) and
# run under Wine, and the Debian package built and checked. Everything runs with every
# /dev/ttyS* masked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs="$(nproc)"

build_and_test() {  # folder, extra cmake arguments...
  local folder="$1"; shift
  cmake -S . -B "$folder" -DVALOMER_WERROR=ON "$@"
  cmake --build "$folder" -j"$jobs"
  # As many tests at once as there are CPUs: each must pass on a busy machine anyway, and those
  # that need the CPUs to themselves hold a resource lock (tests/timing).
  scripts/masked.sh ctest --test-dir "$folder" --output-on-failure --timeout 300 -j"$jobs"
}

echo "== Build and test"
# With Debian's hardening flags (those dpkg-buildpackage passes), so that the suite runs the very
# binaries that the package below is made of, and the package needs no build of its own.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build_and_test build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DVALOMER_SANITIZE=ON -DVALOMER_BENCH=OFF
echo "== Windows program: Qt for Windows (or its cache), the programs, the tests, the zip"
scripts/build-windows.sh build-windows
echo "== Windows tests under Wine"
scripts/masked.sh scripts/wine-tests.sh --built build-windows
echo "== The Windows programs end to end under Wine, through its serial layer"
scripts/masked.sh scripts/wine-e2e.sh build-windows
echo "== Debian package"
# Packed from the tested build; scripts/make-deb.sh makes the same package from a Release build.
rm -f build-test/valomer_*.deb build-test/valomer-record_*.deb
(cd build-test && cpack -G DEB)
scripts/check-deb.sh build-test
