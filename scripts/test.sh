#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test, as CI does: the CI build type
# (RelWithDebInfo's optimisation with line tables only) in its own build folder, so that a
# developer's full-debug build is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${NUVARO_BUILD_DIR:-build-ci}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${NUVARO_BUILD_TYPE:-CI}"
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
