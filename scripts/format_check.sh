#!/usr/bin/env bash
# scripts/format_check.sh: fails when a tracked C++ file differs from the committed
# .clang-format, and names each such file. It changes nothing; to format the tree:
#   git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp')
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# clang-format answers one warning per differing line: a file is named once.
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror \
  >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  differing="$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' "$log" | sort -u)"
  if [ -z "$differing" ]; then
    cat "$log" >&2
  else
    echo "$differing"
    echo "format: $(wc -l <<<"$differing") of ${#files[@]} files differ from .clang-format" >&2
  fi
  exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
