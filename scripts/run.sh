#!/usr/bin/env bash
# Builds Valomer and starts it on the simulated converter module (COM2), with COM1 pointing at
# nothing, so that a first look needs no hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALOMER_TESTS=OFF -DVALOMER_BENCH=OFF
cmake --build build -j"$(nproc)" --target valomer
export VALOMER_COM2="${VALOMER_COM2:-sim:wave=sine,freq=5,amp=100,offset=128}"
export VALOMER_COM1="${VALOMER_COM1:-$PWD/build/no-such-port}"
exec build/src/app/valomer
