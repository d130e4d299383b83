#!/usr/bin/env bash
# scripts/demo_session.sh BUILD_DIR: starts the service under the reference host (on the
# simulated display driver), sends a short session of commands, prints each with its
# reply, stops the host.
set -euo pipefail
build="$(cd "${1:?usage: demo_session.sh BUILD_DIR}" && pwd)"
host_bin="$build/tools/mivo_host"
ctl_bin="$build/tools/mivo_ctl"
work="$(mktemp -d /tmp/mivo-demo-XXXXXX)"
socket="$work/ivo"
host_pid=""

cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulated display driver stands in for the kernel's; the driver probes also
# read the panel's sysfs backlight, found under the root directory.
backlight="$work/root/sys/class/backlight/panel0-backlight"
mkdir -p "$backlight" && echo 255 >"$backlight/brightness" && echo 255 >"$backlight/max_brightness"
MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm --root "$work/root" \
  --panel "demo panel 6.7" --secondary "demo external" >"$work/host.out" 2>&1 </dev/null &
host_pid=$!

# One command, its reply (or the lack of one).
ask() {
  local reply status=0
  reply="$("$ctl_bin" --socket "$socket" --wait 5000 --timeout 1000 "$1")" || status=$?
  case "$status" in
    0) printf '  %-34s -> %s\n' "$1" "$reply" ;;
    2) printf '  %-34s -> (no reply)\n' "$1" ;;
    3) printf '  %-34s -> (connection closed)\n' "$1" ;;
    *) printf '  %-34s -> (error %s)\n' "$1" "$status"; return 1 ;;
  esac
}

echo "== session with the service (no feature enabled: features answer Failure)"
# Both displays start on threads of their own; wait until both are registered.
for _ in $(seq 1 100); do
  reply="$("$ctl_bin" --socket "$socket" --wait 5000 "mivo:query;active_display" || true)"
  [ "$(tr -cd ' ' <<<"$reply" | wc -c)" -ge 3 ] && break
  sleep 0.05
done
ask "mivo:query;active_display"
ask "debug:query_panel_name"
ask "debug:query_panel_name;secondary"
ask "debug:mivo;verbose"
ask "debug:kiv;info"
ask "debug:al;error"
ask "mivo:off"
ask "rilo:on"
ask "ek:on;1;2;3"
ask "mivo:on"
ask "rilo:on"
ask "tez:set:strength:40"
ask "als:input;100"
ask "als:input:secondary;250"
ask "refresh:off"
ask "refresh:on"
ask "Ltm:On:Primary"
ask "hello"

kill -TERM "$host_pid"
status=0
wait "$host_pid" || status=$?
host_pid=""
echo "== reference host output"
sed 's/^/  /' "$work/host.out"
echo "== reference host exited with status $status"
[ "$status" -eq 0 ]
