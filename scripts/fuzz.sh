#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]: builds the libFuzzer targets with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz, runs each for SECONDS (default 60,
# or MIVO_FUZZ_SECONDS) from its seed corpus, and fails on the first crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${MIVO_FUZZ_SECONDS:-60}}"
dir=build-fuzz
jobs="$(nproc)"; [ "$jobs" -gt 4 ] && jobs=4

# Coverage for the fuzzer in every component.
fuzz_flags="-fsanitize=fuzzer-no-link"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$fuzz_flags" -DCMAKE_CXX_FLAGS="$fuzz_flags" \
    -DMIVO_SANITIZE=ON -DMIVO_BENCH=OFF -DMIVO_FUZZ=ON >/dev/null
fi
targets=(control_message_fuzz)
if ninja -C "$dir" -t targets all | grep -q '^ltm_command_fuzz:'; then targets+=(ltm_command_fuzz); fi
cmake --build "$dir" --target "${targets[@]}" -- -j"$jobs"

for target in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${target%_fuzz}"
  corpus="$dir/corpus/$target"  # grows here; the seeds in the tree stay as they are
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  log="$dir/$target.log"
  status=0
  # The service's own log lines would only fill the log: they go nowhere.
  MIVO_LOG_FILE=/dev/null \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4200 -print_final_stats=1 \
    -artifact_prefix="$dir/$target-" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  tail -n 8 "$log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target failed (status $status); see $log and $dir/$target-*" >&2
    exit 1
  fi
done
