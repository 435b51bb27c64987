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
. scripts/test-session.sh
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
start_test_session sanitize.sh
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@" || status=$?
list_failed_functions "$build"
exit "$status"
