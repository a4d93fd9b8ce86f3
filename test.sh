#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh

# CI also builds what a user runs (the programs and the built-in mods) in the
# Release configuration, with warnings as errors, so that a warning only the
# optimiser raises fails here rather than in a user's build. The tests and
# benchmarks are left to the build below: compiled a second time at -O3 they
# took more than a third of CI's time on two cores. Three kinds of warning stay
# warnings: g++ 12 raises them falsely at -O3, inside libstdc++ (string
# concatenation, vector resize) and on copies through guest addresses, which
# are fixed numbers the optimiser takes for pointers to nothing.
if [ "${CI:-}" = true ]; then
  cmake -S . -B build/ci-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMR_WERROR=ON \
    -DQMR_TESTS=OFF -DQMR_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds"
  cmake --build build/ci-release -j "$(nproc)"
fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DQMR_SANITIZE=ON -DQMR_TESTS=ON -DQMR_BENCH=ON -DQMR_WERROR=ON
cmake --build "$build" -j "$(nproc)"

root=$(pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
# Headless: Mesa's software OpenGL and SDL's dummy audio.
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy

# Besides its batches, each test program runs once whole in one process in
# shuffled order, so that a case leaning on what an earlier one left behind
# fails in any order. One seed serves every program; it is printed so that a
# failing order can be repeated: QMR_TEST_SEED=<seed> ./test.sh
export QMR_TEST_SEED="${QMR_TEST_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}"
echo "test.sh: the shuffled runs use seed $QMR_TEST_SEED"

cd "$build"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" "$@"
fi
exec ctest --output-on-failure -j "$(nproc)" "$@"
