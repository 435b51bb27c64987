#!/usr/bin/env bash
# Builds every fuzz target of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (into build-fuzz/, or $NUVARO_FUZZ_BUILD_DIR) and runs each for the
# given number of seconds (default 60). Each run starts from the seeds the project's writers make
# and the checked-in corpus and reproducers; what it finds lands in build-fuzz/fuzz-work/<target>/
# (new inputs in corpus/, crashing inputs as crash-*, leak-*, timeout-* or oom-*). Exits non-zero
# when any target found something.
#
#   bash scripts/fuzz.sh [seconds] [target...]
#
# NUVARO_FUZZ_JOBS=4 runs four targets at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
build=${NUVARO_FUZZ_BUILD_DIR:-build-fuzz}

# clang with its libFuzzer and sanitizer runtimes, needed only here.
bash scripts/install-deps.sh clang libclang-rt-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNUVARO_FUZZ=ON -DNUVARO_SANITIZE=address,undefined -DNUVARO_SHARED_LAYERS=OFF \
  -DNUVARO_BUILD_TESTS=OFF -DNUVARO_BUILD_BENCH=OFF
cmake --build "$build" --parallel "${NUVARO_JOBS:-$(nproc)}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  # The list's comment lines are not targets.
  mapfile -t targets < <(sed -n '/^set(NUVARO_FUZZ_TARGETS/,/^)/{/^ *#/d;/^  /s/^ *//p}' fuzz/CMakeLists.txt)
fi

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="suppressions=$root/scripts/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"

# One target's run; prints its report at the end so that parallel runs do not interleave.
run_target() {
  local target=$1 work="$build/fuzz-work/$1" report
  mkdir -p "$work/corpus"
  rm -f "$work/found"
  if ! "$build/fuzz/fuzz_${target}_replay" --write-seeds "$work/corpus" >"$work/log" 2>&1; then
    touch "$work/found"
    echo "=== $target: its seeds failed: see $work/log"
    return
  fi
  local readonly_dirs=()
  for dir in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    if [ -d "$dir" ]; then readonly_dirs+=("$dir"); fi
  done
  report="=== $target: ${seconds}s"
  # Leaks suppressed by a Qt frame (Qt's JSON parser loses values of repeated keys) match only
  # with stacks through Qt, which is built without frame pointers: these targets reach it.
  local asan_options=$ASAN_OPTIONS
  case "$target" in
    text_entities|keys_export|reply_markup|editor_entities|call_service_message|update_document)
      asan_options+=":fast_unwind_on_malloc=0" ;;
  esac
  # New inputs go to the first directory only; the checked-in ones are read.
  if ! ASAN_OPTIONS=$asan_options "$build/fuzz/fuzz_$target" "$work/corpus" "${readonly_dirs[@]}" \
      -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=1024 -rss_limit_mb=2560 \
      -artifact_prefix="$work/" -print_final_stats=1 >"$work/log" 2>&1; then
    touch "$work/found"
    report+=$'\n'"    FOUND something: see $work/log and $work/"
  fi
  echo "$report"
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/log" | sed 's/^/    /' || true
}

# NUVARO_FUZZ_JOBS targets run at once (one by default).
jobs=${NUVARO_FUZZ_JOBS:-1}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  if [ -e "$build/fuzz-work/$target/found" ]; then failed+=("$target"); fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "targets with findings: ${failed[*]}"
  exit 1
fi
echo "every target ran ${seconds}s with no finding"
