#!/usr/bin/env bash
# Makes the README's picture, docs/screenshot.png: builds the program as scripts/run.sh does and
# photographs its real window under Xvfb and openbox with a record of the simulated module (a
# 5 Hz sine at 200 ms/div, the module switched on), as a small palette PNG. Run it again when
# the window changes. Usage: scripts/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh screenshot
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALOMER_TESTS=OFF -DVALOMER_BENCH=OFF
cmake --build build -j"$(nproc)" --target valomer
exec scripts/masked.sh python3 scripts/screenshot.py "${1:-docs/screenshot.png}" build/src/app/valomer
