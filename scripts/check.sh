#!/usr/bin/env bash
# The edit-compile-test loop: builds the Debug tree (build-check/, warnings as errors) and runs
# the unit tests, those of the layers below the window and of the recorder (CTest label
# `unit`), with every serial device masked. scripts/test.sh stays the whole gate.
#
#   scripts/check.sh [ctest arguments...]     e.g. scripts/check.sh -R Record
#
# Needs what scripts/install-deps.sh test installs (GoogleTest above all).
set -euo pipefail
cd "$(dirname "$0")/.."
folder=build-check
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
fi
[ -f "$folder/CMakeCache.txt" ] || cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Debug -DVALOMER_WERROR=ON \
  -DVALOMER_BENCH=OFF "${launcher[@]}" >/dev/null
# Only what the unit tests run: the window and its tests are left for scripts/test.sh.
cmake --build "$folder" -j"$(nproc)" --target valomer_unit_tests
scripts/masked.sh ctest --test-dir "$folder" -L unit -j"$(nproc)" --output-on-failure --timeout 120 "$@"
