#!/usr/bin/env bash
# Sets up, builds and runs every test: plain, then under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer, then
# the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

echo "== plain build"
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 120

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DMIVO_SANITIZE=ON -DMIVO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300

# The plain and ASan builds use GCC, this one Clang (the toolchain of the target
# platform), so the tree is held to both compilers and to Clang's locking checks.
echo "== ThreadSanitizer (threaded tests, Clang)"
scripts/build.sh build-tsan -DMIVO_TSAN=ON -DMIVO_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 300 -L threaded

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh
fi
