#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test, as CI does: the CI build type
# (RelWithDebInfo's optimisation with line tables only) in its own build folder, so that a
# developer's full-debug build is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${NUVARO_BUILD_DIR:-build-ci}
started=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${NUVARO_BUILD_TYPE:-CI}"
cmake --build "$build" --parallel "$(nproc)"
built=$SECONDS

# One X display (Xvfb, drawn by Mesa) and one D-Bus session bus for the whole suite: the screen
# tests (label "gui") draw there and keep their screenshots in $build/test-artifacts/screens.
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
  echo "test.sh: Xvfb or the session bus did not start" >&2
  cat "$session/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$session/display")"
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$session/bus")"
export DBUS_SESSION_BUS_ADDRESS
# A test that fails is run once more: on a loaded two-core machine a timing fault in a test must not
# hide the rest of the run. Every failure, passed again or not, is listed at the end so that it is
# seen and fixed at its cause.
status=0
output="$build/Testing/suite-output.txt"
mkdir -p "$build/Testing/Temporary"
# A fresh build folder has no cost data, and ctest would start the tests in the order they are
# declared: on two cores the trial, declared late, then ran alone for minutes at the end.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ]; then
  { awk '!/^#/ && NF == 2 { print $1, 1, $2 }' tests/slowest-tests.txt; echo ---; } >"$costs"
fi
# Twice as many tests as cores: most of a test's time is spent waiting on its programs, and the
# suite holds at that load.
jobs=$(($(nproc) * 2))
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --repeat until-pass:2 \
  | tee "$output" || status=$?
tested=$SECONDS
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q -E '^(FAIL!|XPASS)' "$log"; then
  echo "== test functions that failed in this run =="
  # sed, not head: head ends early and, under pipefail, turns grep's SIGPIPE into the script's status.
  grep -E -A2 '^(FAIL!|XPASS)' "$log" | sed -n 1,60p
fi
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
echo "== build $(minutes $((built - started))), suite $(minutes $((tested - built))) =="
echo "== ten slowest tests =="
# ctest's lines "n/N Test #k: name ....   Passed   12.34 sec"; a test run twice counts once.
sed -n -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$output" |
  awk '!($2 in t) || $1 > t[$2] { t[$2] = $1 } END { for (n in t) print t[n], n }' |
  sort -rn | sed -n 1,10p
exit "$status"
