#!/usr/bin/env bash
# scripts/lint.sh [BUILD_DIR]: runs clang-tidy (checks in .clang-tidy) over the
# service's own sources and the programs and stand-ins around it, then the folder
# layering check when the tree has one; fails on any finding.
#
# BUILD_DIR is a configured Clang build (the ThreadSanitizer tree, for example): its
# compile database is used as it is. Without one, build-lint is configured for it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir="${1:-}"
if [ -z "$dir" ]; then
  dir=build-lint
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVO_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
if [ ! -f "$dir/compile_commands.json" ]; then
  echo "lint: $dir has no compile_commands.json (configure it first)" >&2
  exit 1
fi
# clang-tidy parses with Clang: options that only GCC knows would fail every file.
if ! grep -qs 'CMAKE_CXX_COMPILER_ID "Clang"' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  echo "lint: $dir is not a Clang build" >&2
  exit 1
fi

# Every production folder; one that does not exist yet is simply empty.
folders=(core access ltm kiv ek service platform tools)
mapfile -t sources < <(git ls-files "${folders[@]/%//*.cpp}")
# run-clang-tidy takes patterns: each file is matched whole, so a name that is the
# start of another's does not take that one in too.
top="$(pwd -P)"
patterns=()
for s in "${sources[@]}"; do
  patterns+=("^$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$top/$s")\$")
done
# A file the database does not build would be skipped without a word.
missing="$(comm -23 <(printf '%s\n' "${sources[@]/#/$top/}" | sort) \
  <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$dir/compile_commands.json" | sort -u))"
if [ -n "$missing" ]; then
  echo "$missing"
  echo "lint: $(wc -l <<<"$missing") file(s) above are not in $dir's compile database" >&2
  exit 1
fi

log="$dir/lint.log"
run-clang-tidy -quiet -p "$dir" -j "$(nproc)" "${patterns[@]}" >"$log" 2>&1 || true
findings="$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error):' | sort -u || true)"
if [ -n "$findings" ]; then
  echo "$findings"
  echo "lint: $(wc -l <<<"$findings") finding(s); details in $log" >&2
  exit 1
fi
echo "lint: no findings in ${#sources[@]} files"

if [ -x scripts/check_layers.sh ]; then
  scripts/check_layers.sh
fi
