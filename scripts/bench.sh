#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The same false -O3 warnings as the test command's Release build stay warnings.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMR_TESTS=OFF -DQMR_BENCH=ON -DQMR_STEP_COUNTERS=ON \
  -DQMR_WERROR=ON -DCMAKE_CXX_FLAGS="-Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds" >/dev/null
cmake --build build/bench --target bench -j "$(nproc)"
exec build/bench/bench/bench "$@"
