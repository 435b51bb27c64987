#!/usr/bin/env bash
# Builds everything with the given sanitizers (clang, static layers) and runs the whole suite
# with the checked-in suppressions of scripts/sanitizers/:
#
#   bash scripts/sanitize.sh thread                 # ThreadSanitizer, into build-tsan/
#   bash scripts/sanitize.sh address,undefined      # into build-asan/
#
# NUVARO_SANITIZE_BUILD_DIR picks another folder; NUVARO_JOBS bounds the parallel jobs (the
# core count by default). Further arguments go to ctest (for example -R tst_postcall).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=${1:?which sanitizers: thread, or address,undefined}
shift
case "$sanitizers" in
  thread) build=${NUVARO_SANITIZE_BUILD_DIR:-build-tsan} ;;
  *) build=${NUVARO_SANITIZE_BUILD_DIR:-build-asan} ;;
esac
jobs=${NUVARO_JOBS:-$(nproc)}

# clang with its sanitizer runtimes.
bash scripts/install-deps.sh clang libclang-rt-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=CI \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNUVARO_SANITIZE="$sanitizers" -DNUVARO_SHARED_LAYERS=OFF -DNUVARO_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$jobs"

# The suite's X display and session bus, as scripts/test.sh gives them: screen tests draw there.
session=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$session"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session/display" >"$session/xvfb.log" 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --print-address=4 4>"$session/bus" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$session/display" ] && [ -s "$session/bus" ] && break
  sleep 0.1
done
if [ ! -s "$session/display" ] || [ ! -s "$session/bus" ]; then
  echo "sanitize.sh: Xvfb or the session bus did not start" >&2
  cat "$session/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$session/display")"
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$session/bus")"
export DBUS_SESSION_BUS_ADDRESS
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@" || status=$?
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q -E '^(FAIL!|XPASS)' "$log"; then
  echo "== test functions that failed in this run =="
  grep -E -A2 '^(FAIL!|XPASS)' "$log" | head -n 60
fi
exit "$status"
