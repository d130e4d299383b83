#!/usr/bin/env bash
# scripts/build.sh DIR [cmake options...]: configure and build into DIR. Configuring
# every time is cheap and picks up folders added since the last build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"; shift
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -- -j"$(nproc)"
