#!/usr/bin/env bash
# Builds the fuzzers with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs
# every one of them for SECONDS seconds (default 60), $JOBS at a time (all
# cores otherwise). Each target starts from its seed corpus fuzz/corpus/NAME,
# which stays as it is; what a run adds goes to build-fuzz/corpus/NAME and is
# used again by the next run. A crash, a sanitizer report or a broken
# invariant stops that target and leaves its input in
# build-fuzz/findings/NAME/; the script then exits 1. Prints, per target, the
# executions and what was found.
#
#   scripts/fuzz.sh [SECONDS]     run them all
#   scripts/fuzz.sh --available   exit 0 when clang can link a libFuzzer program
set -euo pipefail
cd "$(dirname "$0")/.."

cxx="${FUZZ_CXX:-clang++}"
cc="${FUZZ_CC:-clang}"

# Whether `cxx -fsanitize=fuzzer` links a program (clang and its libFuzzer,
# Debian's libclang-rt-14-dev).
available() {
  command -v "$cxx" >/dev/null 2>&1 || return 1
  local dir
  dir="$(mktemp -d)"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$dir/probe.cpp"
  local status=0
  "$cxx" -fsanitize=fuzzer,address "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1 || status=1
  rm -rf "$dir"
  return "$status"
}

if [ "${1:-}" = "--available" ]; then
  available
  exit
fi
seconds="${1:-60}"
jobs="${JOBS:-$(nproc)}"
if ! available; then
  echo "fuzz.sh: $cxx cannot link a libFuzzer program (install clang and libclang-rt-14-dev)" >&2
  exit 2
fi

build="${FUZZ_BUILD_DIR:-build-fuzz}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  CC="$cc" CXX="$cxx" cmake -S . -B "$build" "${generator[@]}" -DZQT_FUZZ=ON -DZQT_SANITIZE=ON \
    -DZQT_BUILD_TESTS=OFF -DZQT_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target zqt_fuzzers --parallel "$jobs"

targets=()
for source in fuzz/*_fuzz.cpp; do
  stem="$(basename "$source" .cpp)"
  targets+=("${stem%_fuzz}")
done

# One target: the run's corpus first (libFuzzer adds to the first folder),
# then the seeds. A finding is written as build-fuzz/findings/NAME/crash-...
run_one() {
  local name="$1" corpus="$build/corpus/$1" findings="$build/findings/$1" log="$build/logs/$1.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  local status=0
  ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" \
    "$build/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
done
wait "${pids[@]}" 2>/dev/null || true

failed=0
printf '%-18s %12s %10s  %s\n' target executions exec/s result
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  result="no finding"
  if [ "$(cat "$log.status")" != 0 ]; then
    failed=1
    finding="$(ls -t "$build/findings/$name" 2>/dev/null | head -1)"
    what="$(grep -m1 -E "^${name}_fuzz: |^SUMMARY: " "$log" || true)"
    result="FINDING ${finding:+$build/findings/$name/$finding} ${what}"
  fi
  printf '%-18s %12s %10s  %s\n' "$name" "${executions:-?}" "${rate:-?}" "$result"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz.sh: findings above; logs in $build/logs/" >&2
  exit 1
fi
