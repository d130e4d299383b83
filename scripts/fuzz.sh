#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds the libFuzzer targets with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz, runs each for SECONDS (default 30,
# or MIVO_FUZZ_SECONDS) from its seed corpus, four at a time, and fails on the first crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${MIVO_FUZZ_SECONDS:-30}}"
dir=build-fuzz
# The build takes every core; the runs go four at a time.
build_jobs="$(nproc)"
jobs="$build_jobs"; [ "$jobs" -gt 4 ] && jobs=4

# Coverage for the fuzzer in every component.
fuzz_flags="-fsanitize=fuzzer-no-link"
# Configured every time (it is cheap), so targets added since the last run are found.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$fuzz_flags" -DCMAKE_CXX_FLAGS="$fuzz_flags" \
  -DMIVO_SANITIZE=ON -DMIVO_BENCH=OFF -DMIVO_FUZZ=ON >/dev/null
# Every libFuzzer target that the tree defines (tests/fuzz/CMakeLists.txt), each
# with its seeds in tests/fuzz/corpus/<name without _fuzz>.
mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -n 's/^\([a-z0-9_]*_fuzz\): .*/\1/p' | grep -v "^cmake_" | sort -u)
cmake --build "$dir" --target "${targets[@]}" -- -j"$build_jobs"

run_one() {
  local target="$1" seeds corpus log status=0
  seeds="tests/fuzz/corpus/${target%_fuzz}"
  corpus="$dir/corpus/$target"  # grows here; the seeds in the tree stay as they are
  mkdir -p "$corpus" "$seeds"
  log="$dir/$target.log"
  # The service's own log lines would only fill the log: they go nowhere.
  MIVO_LOG_FILE=/dev/null \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4200 -print_final_stats=1 \
    -artifact_prefix="$dir/$target-" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  echo "== $target (${seconds}s)"
  tail -n 8 "$log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target failed (status $status); see $log and $dir/$target-*" >&2
    return 1
  fi
}

# The targets run side by side, a few at a time, so adding one costs no wall time.
failed=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=("$!")
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
