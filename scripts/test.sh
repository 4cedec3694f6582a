#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test: the suite, the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the Windows layers
# cross-built and run under Wine, and the Debian package built and checked. Everything runs
# with every /dev/ttyS* masked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs="$(nproc)"

build_and_test() {  # folder, extra cmake arguments...
  local folder="$1"; shift
  cmake -S . -B "$folder" -DVALOMER_WERROR=ON "$@"
  cmake --build "$folder" -j"$jobs"
  scripts/masked.sh ctest --test-dir "$folder" --output-on-failure --timeout 300
}

echo "== Build and test"
build_and_test build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DVALOMER_SANITIZE=ON -DVALOMER_BENCH=OFF
echo "== Windows layers under Wine"
scripts/masked.sh scripts/wine-tests.sh build-wine
echo "== Debian package"
scripts/make-deb.sh build-deb
scripts/check-deb.sh build-deb
