#!/usr/bin/env bash
# The folder checker on small trees of its own: a one-way tree passes, and each kind
# of fault fails with its name.
set -euo pipefail
checker="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# tree NAME FILE:INCLUDE...: a tree whose FILE includes INCLUDE (empty: none).
tree() {
  local dir="$tmp/$1"
  shift
  mkdir -p "$dir"
  for pair in "$@"; do
    local file="${pair%%:*}" inc="${pair#*:}"
    mkdir -p "$dir/$(dirname "$file")"
    touch "$dir/$file"
    [ -n "$inc" ] && echo "#include \"$inc\"" >>"$dir/$file"
    case "$inc" in
      ../*) ;;
      */*) mkdir -p "$dir/$(dirname "$inc")" && touch "$dir/$inc" ;;
    esac
  done
  echo "$dir"
}

# expect NAME RC TEXT DIR: the checker over DIR exits RC and prints TEXT.
expect() {
  local out rc=0
  out="$("$checker" "$4" 2>&1)" || rc=$?
  if [ "$rc" -ne "$2" ] || ! grep -qF -- "$3" <<<"$out"; then
    echo "FAIL $1: exit $rc, wanted $2 and \"$3\" in:"
    echo "$out"
    exit 1
  fi
  echo "ok $1"
}

expect one-way 0 "layers: one-way, no cycle" \
  "$(tree ok include/r.h: core/c.h:r.h kiv/k.cpp:core/c.h service/s.cpp:kiv/k.h)"
expect cycle 1 "cycle: access -> core -> access" \
  "$(tree cycle core/c.h:access/a.h access/a.h:core/c.h)"
expect upward 1 "forbidden edge: include -> ltm/feature (include/r.h: \"ltm/feature/f.h\")" \
  "$(tree upward include/r.h:ltm/feature/f.h)"
expect feature-to-feature 1 "forbidden edge: kiv -> ek" \
  "$(tree sideways kiv/k.cpp:ek/e.h)"
expect beside-the-includer 1 "forbidden edge: core -> service" \
  "$(tree beside service/s.h: core/c.cpp:../service/s.h)"
