#!/usr/bin/env bash
# scripts/demo_service.sh BUILD_DIR: the whole service at once under the reference host
# on the simulated display driver: two displays, LTM on both, the adaptive backlight
# (Rilo) on both, Ek on the primary; frames at 60 Hz from the host's frame clock while
# the ambient light changes; one summary line per second per display; then off.
set -euo pipefail
build="$(cd "${1:?usage: demo_service.sh BUILD_DIR}" && pwd)"
ask_width=26
# shellcheck source=scripts/demo_common.sh
source "$(dirname "$0")/demo_common.sh"
primary="demo_panel"
secondary="demo_ext"

# Under the root: the panel's sysfs backlight and each panel's files (LTM modes, Rilo
# parameters, Ek calibration), taken from the test fixtures.
etc="$work/root/vendor/etc"
demo_backlight 128 255
mkdir -p "$etc"
for panel in "$primary" "$secondary"; do
  cp "$src/tests/data/ltm/ltm_config.xml" "$etc/ltm_config_$panel.xml"
  cp "$src/tests/data/kiv/root/vendor/etc/RILO_calib_kivlcd.xml" "$etc/RILO_calib_$panel.xml"
done
cp "$src/tests/data/ek/SDR_calib_ref_panel.cfg" "$etc/SDR_calib_$primary.cfg"
cp "$src/tests/data/ek/HDR_calib_ref_panel.cfg" "$etc/HDR_calib_$primary.cfg"

mkfifo "$work/in"
MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm --root "$work/root" \
  --quiet --panel "$primary" --secondary "$secondary" \
  --prop ro.vendor.display.rilo=2 --prop ro.vendor.display.ek=1 \
  --prop ro.vendor.display.panelbased.config=1 --prop ro.vendor.display.sensortype=2 \
  <"$work/in" >"$work/host.out" 2>&1 &
host_pid=$!
exec 3>"$work/in"

# The host's clock and ambient lines printed since the last call.
seen=0
show_host() {
  local lines
  lines="$(grep -E '^mivo_host: (clock|ambient)' "$work/host.out" || true)"
  [ -n "$lines" ] || return 0
  tail -n +"$((seen + 1))" <<<"$lines" | sed 's/^/  /'
  seen="$(wc -l <<<"$lines")"
}

demo_wait_displays 2

echo "== the whole service: two displays, every feature"
ask "Ltm:On:Primary:Auto"
ask "Ltm:On:Secondary:Auto"
ask "rilo:on"
ask "rilo:on:secondary"
ask "ek:on;0;0;0"
echo "== frames at 60 Hz for 3 s; the light sensor ramps from 50 to 6000 lux (Ek);"
echo "   each display's own ambient light (LTM, Kiv) is set to 8000 lux after 0.5 s"
echo "clock 60 3s window cut:60" >&3
echo "ambient ramp 50 6000 2000 4" >&3
sleep 0.5
ask "als:input;8000"
ask "als:input:secondary;8000"
sleep 3
show_host
ask "Ltm:Status:Primary"
ask "Ltm:Status:Secondary"
ask "rilo:status"
ask "ek:status"
echo "== everything off; one more second of frames"
ask "Ltm:Off:Primary"
ask "Ltm:Off:Secondary"
ask "rilo:off"
ask "rilo:off:secondary"
ask "ek:off"
echo "clock 60 1s window" >&3
sleep 1.4
show_host

demo_stop_host
