#!/usr/bin/env bash
# scripts/lint.sh [BUILD_DIR]: runs clang-tidy (checks in .clang-tidy) over the
# service's own sources, with the compile database of a Clang build; fails on any
# finding.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir="${1:-build-lint}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVO_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# Generated headers and the like exist only after a build.
cmake --build "$dir" -- -j"$(nproc)" >/dev/null
mapfile -t sources < <(git ls-files 'core/*.cpp' 'access/*.cpp' 'ltm/*.cpp' 'kiv/*.cpp' 'ek/*.cpp')
log="$dir/lint.log"
run-clang-tidy -quiet -p "$dir" -j "$(nproc)" "${sources[@]}" >"$log" 2>&1 || true
findings="$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error):' | sort -u || true)"
if [ -n "$findings" ]; then
  echo "$findings"
  echo "lint: $(wc -l <<<"$findings") finding(s); details in $log" >&2
  exit 1
fi
echo "lint: no findings in ${#sources[@]} files"
