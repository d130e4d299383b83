# Shared by the demo sessions (sourced, not run): the build's tools, a work folder
# removed at exit (kept, with the service's log, when a step failed), the host stopped at exit if still running, and one command with
# its reply. The sourcing script sets `build` first.
# shellcheck shell=bash
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host_bin="$build/tools/mivo_host"
ctl_bin="$build/tools/mivo_ctl"
work="$(mktemp -d /tmp/mivo-demo-XXXXXX)"
socket="$work/ivo"
host_pid=""
ask_width="${ask_width:-28}"

demo_failed=0

# A demo that failed (or saw a step fail) keeps its folder with the service's log.
demo_cleanup() {
  local status=$?
  { exec 3>&-; } 2>/dev/null || true
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] || [ "$demo_failed" -ne 0 ]; then
    echo "== a step failed; the service log is kept: $work/service.log" \
      "(the host's output: $work/host.out)" >&2
  else
    rm -rf "$work"
  fi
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
  reply="$("$ctl_bin" --socket "$socket" --wait 5000 --timeout 1000 "$1" 2>"$work/ctl.err")" ||
    status=$?
  case "$status" in
    0) printf "  %-${ask_width}s -> %s\n" "$1" "$reply" ;;
    2) printf "  %-${ask_width}s -> (no reply)\n" "$1"; demo_failed=1 ;;
    3) printf "  %-${ask_width}s -> (connection closed)\n" "$1"; demo_failed=1 ;;
    *) printf "  %-${ask_width}s -> (error %s) %s\n" "$1" "$status" "$(cat "$work/ctl.err")"
       return 1 ;;
  esac
}

# Waits until N displays are registered (each starts on a thread of its own).
demo_wait_displays() {
  local reply
  for _ in $(seq 1 100); do
    reply="$("$ctl_bin" --socket "$socket" --wait 5000 "mivo:query;active_display" 2>/dev/null ||
      true)"
    # One display answers a non-empty list; two answer at least three words' gaps.
    if [ -n "$reply" ] && { [ "$1" -lt 2 ] || [ "$(tr -cd ' ' <<<"$reply" | wc -c)" -ge 3 ]; }; then
      return 0
    fi
    sleep 0.05
  done
}

# SIGTERM to the host; prints how it exited and fails unless it exited with 0.
demo_stop_host() {
  { exec 3>&-; } 2>/dev/null || true
  kill -TERM "$host_pid"
  local status=0
  wait "$host_pid" || status=$?
  host_pid=""
  echo "== reference host exited with status $status"
  [ "$status" -eq 0 ]
}

# The host's lines of its frame clock and ambient script since the last call.
host_seen=0
show_host() {
  local lines
  lines="$(grep -E '^mivo_host: (clock|ambient)' "$work/host.out" || true)"
  [ -n "$lines" ] || return 0
  tail -n +"$((host_seen + 1))" <<<"$lines" | sed 's/^mivo_host: /  /'
  host_seen="$(wc -l <<<"$lines")"
}

# Runs the frame clock (demo_clock "RATE LENGTH [CONTENT ...]") and waits for its end
# line, so that the next run never finds it still running; then shows its lines.
demo_clock() {
  local ended
  ended="$(grep -c '^mivo_host: clock ended after' "$work/host.out" || true)"
  echo "clock $1" >&3
  for _ in $(seq 1 600); do
    if [ "$(grep -c '^mivo_host: clock ended after' "$work/host.out" || true)" -gt "$ended" ]; then
      show_host
      return 0
    fi
    sleep 0.1
  done
  show_host
  echo "  (the clock did not end within 60 s)"
  return 1
}
