#!/usr/bin/env bash
# scripts/demo_ek.sh BUILD_DIR: an ambient-adaptive contrast session under the reference
# host on the simulated display driver: Ek on, ambient light from the light sensor,
# what the display engine was told because of it, Ek off over the frame-count commits.
set -euo pipefail
build="$(cd "${1:?usage: demo_ek.sh BUILD_DIR}" && pwd)"
src="$(cd "$(dirname "$0")/.." && pwd)"
host_bin="$build/tools/mivo_host"
ctl_bin="$build/tools/mivo_ctl"
work="$(mktemp -d /tmp/mivo-ek-XXXXXX)"
socket="$work/ivo"
panel="ref_panel"
host_pid=""

cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The panel's sysfs backlight and its SDR and HDR calibration files, under the root.
backlight="$work/root/sys/class/backlight/panel0-backlight"
mkdir -p "$backlight" "$work/root/vendor/etc"
echo 512 >"$backlight/brightness" && echo 1023 >"$backlight/max_brightness"
cp "$src/tests/data/ek/SDR_calib_ref_panel.cfg" "$work/root/vendor/etc/SDR_calib_$panel.cfg"
cp "$src/tests/data/ek/HDR_calib_ref_panel.cfg" "$work/root/vendor/etc/HDR_calib_$panel.cfg"

# The host reads its notification commands ("lux N", "commit 0") from this pipe.
mkfifo "$work/in"
MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm --root "$work/root" \
  --panel "$panel" --prop ro.vendor.display.ek=1 --prop ro.vendor.display.panelbased.config=1 \
  --prop ro.vendor.display.sensortype=2 <"$work/in" >"$work/host.out" 2>&1 &
host_pid=$!
exec 3>"$work/in"

ask() {
  local reply status=0
  reply="$("$ctl_bin" --socket "$socket" --wait 5000 --timeout 1000 "$1")" || status=$?
  case "$status" in
    0) printf '  %-24s -> %s\n' "$1" "$reply" ;;
    2) printf '  %-24s -> (no reply)\n' "$1" ;;
    *) printf '  %-24s -> (error %s)\n' "$1" "$status"; return 1 ;;
  esac
}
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

exec 3>&-
kill -TERM "$host_pid"
status=0
wait "$host_pid" || status=$?
host_pid=""
echo "== reference host exited with status $status"
[ "$status" -eq 0 ]
