#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test: plain, then under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded tests under
# ThreadSanitizer, lints with that Clang tree's compile database, then runs the
# bounded fuzz runs. Each stage's wall time is printed as it ends and once more, all
# together, at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

times=()
stage_name=""
stage_start=0
begin() {
  stage_name="$1"
  stage_start="$SECONDS"
  echo "== $stage_name"
}
end() {
  local took=$((SECONDS - stage_start))
  times+=("$(printf '%-52s %4d:%02d' "$stage_name" $((took / 60)) $((took % 60)))")
  echo "== $stage_name: ${took} s"
}
summary() {
  local status=$?
  [ "${#times[@]}" -gt 0 ] || return 0
  echo "== stage times (m:ss)"
  printf '   %s\n' "${times[@]}"
  [ "$status" -eq 0 ] || echo "== failed in: $stage_name"
}
trap summary EXIT

begin "set-up"
scripts/setup.sh
end

# First, as it takes seconds and needs no build.
begin "format check"
scripts/format_check.sh
end

begin "plain build"
scripts/build.sh build
end
begin "plain tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 120
end

# At -O1 with line tables only: the sanitizers still report every file and line, and
# the run's longest build no longer spends its time optimising and in debug info.
begin "AddressSanitizer + UndefinedBehaviorSanitizer build"
scripts/build.sh build-asan -DMIVO_SANITIZE=ON -DMIVO_BENCH=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
end
begin "AddressSanitizer + UndefinedBehaviorSanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300
end

# The plain and ASan builds use GCC, this one Clang (the toolchain of the target
# platform), so the tree is held to both compilers and to Clang's locking checks.
begin "ThreadSanitizer build (Clang)"
scripts/build.sh build-tsan -DMIVO_TSAN=ON -DMIVO_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
end
# clang-tidy reads the Clang tree's compile database: no tree of its own to build.
begin "lint (clang-tidy)"
scripts/lint.sh build-tsan
end
begin "ThreadSanitizer tests (threaded)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 300 -L threaded
end

if [ -x scripts/fuzz.sh ]; then
  begin "fuzzing"
  scripts/fuzz.sh
  end
fi
