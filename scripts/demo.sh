#!/usr/bin/env bash
# Sets up, builds and runs the service under the reference host, then talks to it:
# the general session first, then one session per feature (LTM, Kiv, Ek) where
# its script exists, each against a fresh host on the simulated display driver.
# Only what the demos run is built: the service library, the platform stand-ins it
# loads and the two tools (the tests and benchmarks are scripts/test.sh's).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
targets=(mivo mivo_host mivo_ctl
         mivo_platform vorndebug sensormanager hxutils dmabufheap torvane disp-kiv)
started=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "building the library, the stand-ins and the tools (output: build/demo-build.log)"
cmake --build build --target "${targets[@]}" -- -j"$(nproc)" >build/demo-build.log 2>&1 || {
  tail -n 40 build/demo-build.log
  echo "demo: the build failed; its whole output is in build/demo-build.log"
  exit 1
}
echo "built ${targets[*]} in $((SECONDS - started)) s"
for session in demo_session demo_ltm demo_kiv demo_ek demo_service; do
  if [ -x "scripts/$session.sh" ]; then
    scripts/"$session".sh build
    echo
  fi
done
echo "built: $(ls build/libmivo.so)"
