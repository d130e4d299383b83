#!/usr/bin/env bash
# Installs every Debian package that building and testing the service needs.
set -euo pipefail

packages=(cmake ninja-build g++ clang clang-tidy pkg-config
          libtinyxml2-dev libdrm-dev libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev)
if [ "$#" -gt 0 ]; then packages+=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
