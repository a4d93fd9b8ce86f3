#!/usr/bin/env bash
# Installs what is missing, builds qmr and runs it with the given argument:
# ./run.sh [directory with the disc's files | disc image | archive]
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMR_TESTS=OFF -DQMR_BENCH=OFF >/dev/null
cmake --build build/release --target qmr -j "$(nproc)"
arg=()
if [ $# -gt 0 ]; then arg=("$(realpath -m -- "$1")"); fi
exec build/release/qmr "${arg[@]}"
