#!/usr/bin/env bash
# scripts/demo_session.sh BUILD_DIR: starts the service under the reference host (on the
# simulated display driver), sends a short session of commands, prints each with its
# reply, stops the host.
set -euo pipefail
build="$(cd "${1:?usage: demo_session.sh BUILD_DIR}" && pwd)"
ask_width=34
# shellcheck source=scripts/demo_common.sh
source "$(dirname "$0")/demo_common.sh"

# The simulated display driver stands in for the kernel's; the driver probes also
# read the panel's sysfs backlight, found under the root directory.
demo_backlight 255 255
MIVO_LOG_FILE="$work/service.log" "$host_bin" --socket "$socket" --sim-drm --root "$work/root" \
  --panel "demo panel 6.7" --secondary "demo external" >"$work/host.out" 2>&1 </dev/null &
host_pid=$!

echo "== session with the service (no feature enabled: features answer Failure)"
demo_wait_displays 2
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
