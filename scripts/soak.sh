#!/usr/bin/env bash
# scripts/soak.sh [SECONDS] [DIR]: builds the soak test into DIR (default: build) and
# runs the whole-service soak for SECONDS (default 60): two displays with every
# feature on, frames at 120 Hz, 18 clients and changing ambient light. With DIR a
# sanitizer build (build-asan, build-tsan) the same run is checked by it; the
# ThreadSanitizer build runs at a lower rate with fewer clients. Not part of
# scripts/test.sh, which runs the short soak.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
dir="${2:-build}"

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target soak_e2e_test
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
MIVO_SOAK_SECONDS="$seconds" MIVO_LOG_FILE="${MIVO_LOG_FILE:-/dev/null}" \
  "$dir/tests/tools/soak_e2e_test" --gtest_filter='SoakTest.EveryFeatureOnTwoDisplays*'
