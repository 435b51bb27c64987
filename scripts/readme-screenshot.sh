#!/usr/bin/env bash
# Takes the README's picture again: runs the trial's screen test (tst_trialpath) in the CI build
# folder and copies the two windows it ends with to docs/screenshot.png. Run it by hand after a
# change that the picture shows; the test itself writes only under the build folder.
#   bash scripts/readme-screenshot.sh
# NUVARO_BUILD_DIR (build-ci) and NUVARO_BUILD_TYPE (CI) change the build, as for test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-session.sh
bash scripts/install-deps.sh
build=${NUVARO_BUILD_DIR:-build-ci}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${NUVARO_BUILD_TYPE:-CI}"
cmake --build "$build" --parallel "$(nproc)"
start_test_session readme-screenshot.sh
shot="$build/test-artifacts/screens/tst_trialpath/readme.png"
rm -f "$shot"
ctest --test-dir "$build" -R '^tst_trialpath$' --output-on-failure
cp "$shot" docs/screenshot.png
echo "docs/screenshot.png taken from $shot"
