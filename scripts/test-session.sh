# Sourced by test.sh and sanitize.sh: the suite's X display and session bus, and the list of the
# test functions that failed.

# One X display (Xvfb, drawn by Mesa) and one D-Bus session bus for the whole suite: the screen
# tests (label "gui") draw there. Both end with the calling script.
start_test_session() {
  session=$(mktemp -d)
  session_pids=()
  trap stop_test_session EXIT
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session/display" >"$session/xvfb.log" 2>&1 &
  session_pids+=($!)
  dbus-daemon --session --nofork --print-address=4 4>"$session/bus" >/dev/null 2>&1 &
  session_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$session/display" ] && [ -s "$session/bus" ] && break
    sleep 0.1
  done
  if [ ! -s "$session/display" ] || [ ! -s "$session/bus" ]; then
    echo "$1: Xvfb or the session bus did not start" >&2
    cat "$session/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$session/display")"
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$session/bus")"
  export DBUS_SESSION_BUS_ADDRESS
}

stop_test_session() {
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$session"
}

# Every test function that failed in the last ctest run of the build folder, passed again or not.
list_failed_functions() {
  local log="$1/Testing/Temporary/LastTest.log"
  if [ -f "$log" ] && grep -q -E '^(FAIL!|XPASS)' "$log"; then
    echo "== test functions that failed in this run =="
    # sed, not head: head ends early and, under pipefail, turns grep's SIGPIPE into the status.
    grep -E -A2 '^(FAIL!|XPASS)' "$log" | sed -n 1,60p
  fi
}
