#!/usr/bin/env bash
# Builds everything and runs every test, three times: a normal build (build/),
# one with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and a
# 32-bit x86 build (build-m32/, the plug-in's own word size). Every build also
# replays the fuzzers' corpora. Then, when clang can link libFuzzer, runs each
# fuzzer for $FUZZ_SECONDS seconds (3 by default) with the sanitizers
# (scripts/fuzz.sh, build-fuzz/). $JOBS caps the parallel jobs of builds,
# tests and fuzzers (all cores otherwise). Prints how long each stage took.
# The normal build's fast tests run a second time with ZQT_ISA=scalar, so that
# the plain paths of the kernels also run end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
export JOBS="$jobs"

timings=()
started=$SECONDS
# Records the time since the last call under `name`.
lap() {
  timings+=("$(printf '%-10s %4d s' "$1" $((SECONDS - started)))")
  started=$SECONDS
}

BUILD_DIR=build scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$jobs"
ZQT_ISA=scalar ctest --test-dir build --output-on-failure --parallel "$jobs" -L fast
lap normal

BUILD_DIR=build-asan scripts/build.sh -DZQT_SANITIZE=ON -DZQT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
lap sanitizer

status=0
scripts/install-deps.sh || status=$?
if [ "$status" -eq 3 ]; then
  echo "test.sh: SKIPPED the 32-bit build: its i386 packages could not be installed on this machine" >&2
  lap "32-bit (skipped)"
else
  [ "$status" -eq 0 ] || exit "$status"
  BUILD_DIR=build-m32 scripts/build.sh -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-linux-gnu.cmake" -DZQT_BUILD_BENCH=OFF
  ctest --test-dir build-m32 --output-on-failure --parallel "$jobs"
  lap 32-bit
fi

if scripts/fuzz.sh --available; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-3}"
  lap fuzz
else
  echo "test.sh: SKIPPED fuzzing: clang cannot link a libFuzzer program here" >&2
  lap "fuzz (skipped)"
fi

printf 'test.sh: %s\n' "${timings[@]}"
