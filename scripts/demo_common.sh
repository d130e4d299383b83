# Shared by the demo sessions (sourced, not run): the build's tools, a work folder
# removed at exit, the host stopped at exit if still running, and one command with
# its reply. The sourcing script sets `build` first.
# shellcheck shell=bash
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host_bin="$build/tools/mivo_host"
ctl_bin="$build/tools/mivo_ctl"
work="$(mktemp -d /tmp/mivo-demo-XXXXXX)"
socket="$work/ivo"
host_pid=""
ask_width="${ask_width:-28}"

demo_cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap demo_cleanup EXIT

# The panel's sysfs backlight under the root: demo_backlight LEVEL MAX.
demo_backlight() {
  local dir="$work/root/sys/class/backlight/panel0-backlight"
  mkdir -p "$dir" && echo "$1" >"$dir/brightness" && echo "$2" >"$dir/max_brightness"
}

# One command, its reply (or the lack of one).
ask() {
  local reply status=0
  reply="$("$ctl_bin" --socket "$socket" --wait 5000 --timeout 1000 "$1")" || status=$?
  case "$status" in
    0) printf "  %-${ask_width}s -> %s\n" "$1" "$reply" ;;
    2) printf "  %-${ask_width}s -> (no reply)\n" "$1" ;;
    3) printf "  %-${ask_width}s -> (connection closed)\n" "$1" ;;
    *) printf "  %-${ask_width}s -> (error %s)\n" "$1" "$status"; return 1 ;;
  esac
}

# Waits until N displays are registered (each starts on a thread of its own).
demo_wait_displays() {
  local reply
  for _ in $(seq 1 100); do
    reply="$("$ctl_bin" --socket "$socket" --wait 5000 "mivo:query;active_display" || true)"
    # One display answers a non-empty list; two answer at least three words' gaps.
    if [ -n "$reply" ] && { [ "$1" -lt 2 ] || [ "$(tr -cd ' ' <<<"$reply" | wc -c)" -ge 3 ]; }; then
      return 0
    fi
    sleep 0.05
  done
}

# SIGTERM to the host; prints how it exited and fails unless it exited with 0.
demo_stop_host() {
  exec 3>&- 2>/dev/null || true
  kill -TERM "$host_pid"
  local status=0
  wait "$host_pid" || status=$?
  host_pid=""
  echo "== reference host exited with status $status"
  [ "$status" -eq 0 ]
}
