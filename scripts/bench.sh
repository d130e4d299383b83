#!/usr/bin/env bash
# scripts/bench.sh [DIR]: installs what the benchmarks need (OpenCV's imgproc for
# the CLAHE reference point), builds the service with its benchmarks into DIR
# (default: build) and runs every benchmark binary there. JOBS sets the build's
# parallelism (default: all cores). It ends with one table of every ratio the
# benchmarks printed ("ratio NAME: X.XXx (goal <= Yx)") beside its goal. Where
# valgrind is installed, the generators' and the Kiv frame's instructions per frame
# (scripts/bench_instructions.sh) join the table beside their times.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libopencv-imgproc-dev
dir="${1:-build}"

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVO_BENCH=ON >/dev/null
else
  # An existing tree may have been configured without them.
  cmake -S . -B "$dir" -DMIVO_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}"

status=0
found=0
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
while IFS= read -r bin; do
  found=1
  echo "== ${bin#"$dir"/}"
  "$bin" 2>&1 | tee -a "$out" || status=1
done < <(find "$dir/bench" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort)
if [ "$found" -eq 0 ]; then
  echo "bench: no benchmark binaries in $dir/bench (is libbenchmark-dev installed?)" >&2
  exit 1
fi
if command -v valgrind >/dev/null; then
  scripts/bench_instructions.sh "$dir" 2>&1 | tee -a "$out" || status=1
fi
scripts/bench_ratios.sh "$out"
exit "$status"
