#!/usr/bin/env bash
# scripts/demo_service.sh BUILD_DIR: the whole service under the reference host on the
# simulated display driver. An LCD host with two displays: LTM, the adaptive backlight
# (Rilo) and Tez on both, Ek on the primary, frames at 60 Hz from the host's frame
# clock while the light changes; bright light for Tez, low light for DRE; then
# everything off. Then an OLED host for Nuro. One summary line per second per display.
set -euo pipefail
build="$(cd "${1:?usage: demo_service.sh BUILD_DIR}" && pwd)"
ask_width=26
# shellcheck source=scripts/demo_common.sh
source "$(dirname "$0")/demo_common.sh"
primary="demo_panel"
secondary="demo_ext"

# Under the root: the panel's sysfs backlight and each panel's files (LTM modes, Rilo
# parameters, Ek calibration), taken from the test fixtures. The LTM file gets a DRE
# range (below 100 lux) so that DRE takes over in low light.
etc="$work/root/vendor/etc"
demo_backlight 128 255
mkdir -p "$etc"
for panel in "$primary" "$secondary"; do
  sed 's#<LuxEndPoint>0<#<LuxEndPoint>100<#' "$src/tests/data/ltm/ltm_config.xml" \
    >"$etc/ltm_config_$panel.xml"
  cp "$src/tests/data/kiv/root/vendor/etc/RILO_calib_kivlcd.xml" "$etc/RILO_calib_$panel.xml"
done
cp "$src/tests/data/ek/SDR_calib_ref_panel.cfg" "$etc/SDR_calib_$primary.cfg"
cp "$src/tests/data/ek/HDR_calib_ref_panel.cfg" "$etc/HDR_calib_$primary.cfg"

# demo_host ARGS...: a fresh host reading commands from the pipe on descriptor 3.
demo_host() {
  rm -f "$work/in" && mkfifo "$work/in"
  MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm \
    --root "$work/root" --quiet "$@" <"$work/in" >"$work/host.out" 2>&1 &
  host_pid=$!
  exec 3>"$work/in"
  host_seen=0
}

echo "== an LCD panel and a second display: LTM, Rilo and Tez on both, Ek on the primary"
demo_host --panel "$primary" --secondary "$secondary" \
  --prop ro.vendor.display.rilo=2 --prop ro.vendor.display.tez=1 \
  --prop ro.vendor.display.ek=1 --prop ro.vendor.display.panelbased.config=1 \
  --prop ro.vendor.display.sensortype=2
demo_wait_displays 2
for c in "Ltm:On:Primary:Auto" "Ltm:On:Secondary:Auto" "rilo:on" "rilo:on:secondary" \
         "tez:on" "ek:on;0;0;0" "als:input;8000" "als:input:secondary;8000"; do
  ask "$c"
done
echo "== 2 s of moving content (a window; scene cuts) while the light sensor ramps"
echo "   from 300 to 6000 lux (Ek); LTM and Kiv see 8000 lux on each display"
echo "ambient ramp 300 6000 1500 3" >&3
demo_clock "60 2s window cut:60"
echo "== 3 s of content that holds still: the outputs settle (converged yes)"
demo_clock "60 3s flat:100"
ask "Ltm:Status:Primary"
ask "rilo:status"
ask "rilo:scale"
ask "ek:status"
echo "== Tez in bright light (20000 lux)"
ask "als:input;20000"
ask "tez:status"
ask "tez:get:strength"
echo "== low light (5 lux): Tez stops; DRE takes over from LTM's visibility control, with"
echo "   its colour correction (pcc) and its backlight scale (which may pass 100 %)"
ask "als:input;5"
ask "als:input:secondary;5"
demo_clock "60 2s flat:100"
ask "tez:status"
ask "Ltm:Status:Primary"
grep -o 'feature state is .* algo [A-Za-z]*' "$work/service.log" | tail -n 1 |
  sed 's/^/  service log: /'
echo "== everything off; 2 s of frames: each feature fades out, then nothing is written"
for c in "Ltm:Off:Primary" "Ltm:Off:Secondary" "rilo:off" "rilo:off:secondary" "tez:off" \
         "ek:off"; do
  ask "$c"
done
demo_clock "60 2s flat:100"
ask "Ltm:Status:Primary"
demo_stop_host

echo "== an OLED panel (ro.vendor.display.paneltype=2): Nuro in place of Rilo"
demo_host --panel "$primary" --prop ro.vendor.display.paneltype=2 \
  --prop ro.vendor.display.nuro=1
demo_wait_displays 1
ask "nuro:support"
ask "nuro:on"
ask "nuro:status"
demo_clock "60 2s flat:30"
ask "nuro:off"
demo_clock "60 1s flat:30"
ask "nuro:status"
demo_stop_host
