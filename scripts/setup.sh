#!/usr/bin/env bash
# Installs every Debian package that building and testing the service needs, on a
# bare Debian 12: the plain (GCC) build, the sanitizer builds and the fuzzers (Clang
# and its runtimes), the benchmarks and the lint pass. Extra package names may be
# given as arguments.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          libtinyxml2-dev libdrm-dev libgtest-dev libgmock-dev
          # Clang builds (ThreadSanitizer, fuzzing), lint and the format check. The
          # sanitizer and libFuzzer runtimes are only recommended by clang, so they
          # are named here.
          clang libclang-rt-dev llvm clang-tidy clang-format
          # Benchmarks: the library, the vector code, the reference filter.
          libbenchmark-dev libhwy-dev libopencv-imgproc-dev)
if [ "$#" -gt 0 ]; then packages+=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Another apt (an unattended upgrade, a second set-up) may hold the locks: wait for
# it instead of failing at once.
apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}
echo "setup: installing ${missing[*]}"
# The package lists' lock is not covered by the timeout on every apt: retry it.
for attempt in $(seq 1 60); do
  apt_get update -qq && break
  [ "$attempt" -eq 60 ] && { echo "setup: apt-get update kept failing" >&2; exit 1; }
  echo "setup: apt-get update failed (another apt running?), again in 10 s" >&2
  sleep 10
done
apt_get install -y -qq --no-install-recommends "${missing[@]}"
