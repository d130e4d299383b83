#!/usr/bin/env bash
# Sets up, builds and runs the service under the reference host, then talks to it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
if [ -x scripts/demo_session.sh ]; then
  exec scripts/demo_session.sh build
fi
echo "built: $(ls build/libmivo.so)"
