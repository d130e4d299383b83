#!/usr/bin/env bash
# Sets up, builds and runs the whole service under the reference host on the
# simulated display driver (scripts/demo_service.sh): every feature at work.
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
scripts/demo_service.sh build
echo
echo "built: $(ls build/libmivo.so)"
echo "one feature at a time: scripts/demo_session.sh, demo_ltm.sh, demo_kiv.sh, demo_ek.sh" \
  "(each takes the build folder: build)"
