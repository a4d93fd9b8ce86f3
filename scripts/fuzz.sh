#!/usr/bin/env bash
# Fuzzes one target with libFuzzer under ASan and UBSan:
#   scripts/fuzz.sh <name> [seconds]   (name = fuzz/<name>.cpp)
# New inputs go to a scratch corpus; a crash leaves its input in build/fuzz/.
# Once the fault is fixed, copy that input into fuzz/corpus/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/fuzz.sh <name> [seconds]}
secs=${2:-60}
bash scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQMR_SANITIZE=ON -DQMR_FUZZ_ENGINE=ON -DQMR_TESTS=ON -DQMR_BENCH=OFF >/dev/null
cmake --build build/fuzz --target "fuzz_$name" -j "$(nproc)"
work=build/fuzz/corpus-$name
mkdir -p "$work" "fuzz/corpus/$name"
cd build/fuzz
# An input that takes seconds is a fault, like a crash.
exec "./fuzz/fuzz_$name" -timeout=5 -max_total_time="$secs" -artifact_prefix="./crash-$name-" \
  "corpus-$name" "../../fuzz/corpus/$name"
