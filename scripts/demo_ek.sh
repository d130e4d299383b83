#!/usr/bin/env bash
# scripts/demo_ek.sh BUILD_DIR: an ambient-adaptive contrast session under the reference
# host on the simulated display driver: Ek on, ambient light from the light sensor,
# what the display engine was told because of it, Ek off over the frame-count commits.
set -euo pipefail
build="$(cd "${1:?usage: demo_ek.sh BUILD_DIR}" && pwd)"
ask_width=24
# shellcheck source=scripts/demo_common.sh
source "$(dirname "$0")/demo_common.sh"
panel="ref_panel"

# The panel's sysfs backlight and its SDR and HDR calibration files, under the root.
demo_backlight 512 1023
mkdir -p "$work/root/vendor/etc"
cp "$src/tests/data/ek/SDR_calib_ref_panel.cfg" "$work/root/vendor/etc/SDR_calib_$panel.cfg"
cp "$src/tests/data/ek/HDR_calib_ref_panel.cfg" "$work/root/vendor/etc/HDR_calib_$panel.cfg"

# The host reads its notification commands ("lux N", "commit 0") from this pipe.
mkfifo "$work/in"
MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm --root "$work/root" \
  --panel "$panel" --prop ro.vendor.display.ek=1 --prop ro.vendor.display.panelbased.config=1 \
  --prop ro.vendor.display.sensortype=2 <"$work/in" >"$work/host.out" 2>&1 &
host_pid=$!
exec 3>"$work/in"

# One notification command to the host; a moment for the service to act on it.
host() {
  printf '  host <- %s\n' "$1"
  echo "$1" >&3
  sleep 0.2
}
# The display engine's operations since the last call.
seen=0
show_ops() {
  local lines
  lines="$(grep -E 'mivo_host: [^:]+: (set-feature|commit|screen-refresh|partial-update)' \
    "$work/host.out" || true)"
  printf '%s\n' "$lines" | tail -n +"$((seen + 1))" | sed 's/^/    /'
  seen="$(printf '%s\n' "$lines" | grep -c . || true)"
}

ask "ek:support"
ask "ek:version"
ask "ek:status"
echo "== at its start the Ek context clears the Ek4 block"
show_ops
echo "== Ek on in auto mode: partial update off, the driver's events on; it waits for light"
ask "ek:on;0;0;0"
show_ops
echo "== light from the sensor, above the low limit (20 lux): the block is enabled"
host "lux 400"
show_ops
ask "ek:status"
ask "ek:query;config"
echo "== Ek off: ambient light 0 fades it, the frame-count commits end it"
ask "ek:off"
ask "ek:status"
show_ops
for _ in 1 2 3 4; do host "commit 0"; done
show_ops
ask "ek:status"

demo_stop_host
