#!/usr/bin/env bash
# scripts/demo_kiv.sh BUILD_DIR: an adaptive-backlight session under the reference host
# on the simulated display driver: Rilo on, histogram frames from the driver with the
# picture LUT and backlight scale the display receives each frame, convergence (the
# frames stop writing), Rilo off.
set -euo pipefail
build="$(cd "${1:?usage: demo_kiv.sh BUILD_DIR}" && pwd)"
ask_width=22
# shellcheck source=scripts/demo_common.sh
source "$(dirname "$0")/demo_common.sh"

demo_backlight 512 1023
# The host reads its driver commands ("hist primary flat:N") from this pipe.
mkfifo "$work/host.in"
MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm --root "$work/root" \
  --panel "demo lcd" --prop ro.vendor.display.rilo=2 \
  <"$work/host.in" >"$work/host.out" 2>&1 &
host_pid=$!
exec 3>"$work/host.in"

quiet() { "$ctl_bin" --socket "$socket" --wait 5000 --timeout 1000 "$1" >/dev/null || true; }

demo_wait_displays 1

# What the display received so far: picture LUTs and backlight scales, one per line.
writes() { grep -E 'picture-lut|bl-scale' "$work/host.out" || true; }

seen=0
# Histogram frames from the simulated driver (every bin 30) until two in a row write
# nothing; each frame's picture LUT (a few entries) and backlight scale as the display
# received them.
frames() {
  local frame new idle=0
  for frame in $(seq 1 20); do
    echo "hist primary flat:30" >&3
    # A command sent after the event is handled after it.
    quiet "rilo:scale"
    quiet "rilo:scale"
    new="$(writes | tail -n +$((seen + 1)))"
    seen=$(writes | wc -l)
    if [ -z "$new" ]; then
      echo "  frame $frame: nothing written"
      idle=$((idle + 1))
      [ "$idle" -ge 2 ] && return 0
      continue
    fi
    idle=0
    sed -E 's/^.*(picture-lut.*|bl-scale .*)$/\1/; s/^/  frame '"$frame"': /' <<<"$new"
  done
}

echo "== Rilo on (LCD panel, ro.vendor.display.rilo=2)"
ask "rilo:on"
ask "rilo:status"
ask "rilo:get"
seen=$(writes | wc -l)
echo "== frames until the library converges (the scale target is 769 + the mean bin)"
frames
ask "rilo:scale"
echo "== Rilo off: the library fades the feature out, the last frame switches the LUT off"
ask "rilo:off"
ask "rilo:status"
frames
ask "rilo:status"
ask "rilo:scale"

demo_stop_host
