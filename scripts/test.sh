#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test, as CI does: the CI build type
# (RelWithDebInfo's optimisation with line tables only) in its own build folder, so that a
# developer's full-debug build is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-session.sh
bash scripts/install-deps.sh
build=${NUVARO_BUILD_DIR:-build-ci}
started=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${NUVARO_BUILD_TYPE:-CI}"
cmake --build "$build" --parallel "$(nproc)"
built=$SECONDS

# One X display (Xvfb, drawn by Mesa) and one D-Bus session bus for the whole suite: the screen
# tests (label "gui") draw there and keep their screenshots in $build/test-artifacts/screens.
start_test_session test.sh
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
list_failed_functions "$build"
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
echo "== build $(minutes $((built - started))), suite $(minutes $((tested - built))) =="
echo "== ten slowest tests =="
# ctest's lines "n/N Test #k: name ....   Passed   12.34 sec"; a test run twice counts once.
sed -n -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$output" |
  awk '!($2 in t) || $1 > t[$2] { t[$2] = $1 } END { for (n in t) print t[n], n }' |
  sort -rn | sed -n 1,10p
exit "$status"
