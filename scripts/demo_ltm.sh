#!/usr/bin/env bash
# scripts/demo_ltm.sh BUILD_DIR: an LTM session on the primary display under the
# reference host with the simulated display driver: LTM on, ambient light, frames of
# histograms from the driver with what the service wrote back after each, LTM off
# and its fade, then the driver's histogram-off report.
set -euo pipefail
build="$(cd "${1:?usage: demo_ltm.sh BUILD_DIR}" && pwd)"
ask_width=28
# shellcheck source=scripts/demo_common.sh
source "$(dirname "$0")/demo_common.sh"

demo_backlight 255 1023
# The host reads driver commands ("ltm ...", "drm") from its standard input.
mkfifo "$work/host.in"
MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm --root "$work/root" \
  --panel "demo panel" <"$work/host.in" >"$work/host.out" 2>&1 &
host_pid=$!
exec 3>"$work/host.in"

# The driver's report line on LTM, once the host has written it.
ltm_report() {
  local before
  before="$(grep -c 'mivo_host: drm: ltm buffers' "$work/host.out" || true)"
  echo "drm" >&3
  for _ in $(seq 1 100); do
    [ "$(grep -c 'mivo_host: drm: ltm buffers' "$work/host.out" || true)" -gt "$before" ] && break
    sleep 0.02
  done
  grep 'mivo_host: drm: ltm buffers' "$work/host.out" | tail -1 | sed 's/^mivo_host: drm: //'
}

frames() {
  local i
  for i in $(seq 1 "$1"); do
    echo "ltm primary ramp" >&3
    sleep 0.05
    printf '  frame %-3s %s\n' "$i" "$(ltm_report)"
  done
}

for _ in $(seq 1 100); do
  "$ctl_bin" --socket "$socket" --wait 5000 "Ltm:Status:Primary" >/dev/null 2>&1 && break
  sleep 0.05
done

echo "== LTM on the primary display"
ask "Ltm:Version"
ask "Ltm:Status:Primary"
ask "Ltm:On:Primary:Auto"
ask "Ltm:Status:Primary"
ask "Ltm:Als:Primary:5000"
ask "Ltm:Status:Primary"
echo "== frames from the driver (writes counted since the start, buffers handed back)"
frames 5
echo "== LTM off: the curves fade out"
ask "Ltm:Off:Primary"
ask "Ltm:Status:Primary"
frames 3
for _ in $(seq 1 300); do
  echo "ltm primary ramp" >&3
  sleep 0.01
  ltm_report | grep -q "hist-ctrl 2" && break
done
echo "  after the fade:  $(ltm_report)"
echo "== the driver reported histograms off: LTM is off"
sleep 0.1
ask "Ltm:Status:Primary"

demo_stop_host
