#!/usr/bin/env bash
# Sets up, builds and runs the service under the reference host, then talks to it:
# the general session first, then one session per feature (LTM, Kiv, Ek) where
# its script exists, each against a fresh host on the simulated display driver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
for session in demo_session demo_ltm demo_kiv demo_ek demo_service; do
  if [ -x "scripts/$session.sh" ]; then
    scripts/"$session".sh build
    echo
  fi
done
echo "built: $(ls build/libmivo.so)"
