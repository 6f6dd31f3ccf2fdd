#!/usr/bin/env bash
# Builds everything and runs every test: a normal build (build/), one with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), one with
# ThreadSanitizer (build-tsan/: the fast tests and those of calls on several
# threads), a 32-bit x86 build (build-m32/, the plug-in's own word size), and
# an aarch64 build (build-arm64/, run under qemu-user, twice: with its widest
# instruction set and with ZQT_ISA=scalar). Every build also replays the
# fuzzers' corpora.
# Then, when clang can link libFuzzer, runs each fuzzer for $FUZZ_SECONDS
# seconds (3 by default) with the sanitizers (scripts/fuzz.sh, build-fuzz/).
# The first stage also checks that clang-format would change no C++ file
# (scripts/check-format.sh).
# $JOBS caps the parallel jobs of builds, tests and fuzzers (all cores
# otherwise). Prints how long each stage took. The normal build's fast tests
# and those of calls on several threads run a second time with
# ZQT_ISA=scalar, so that the plain paths of the kernels also run end to end.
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
# The layout of every C++ file is clang-format's (installed by the build's
# set-up); a file it would change fails the stage.
scripts/check-format.sh
ctest --test-dir build --output-on-failure --parallel "$jobs"
ZQT_ISA=scalar ctest --test-dir build --output-on-failure --parallel "$jobs" -L 'fast|threads'
lap normal

BUILD_DIR=build-asan scripts/build.sh -DZQT_SANITIZE=ON -DZQT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
lap sanitizer

# Any report of ThreadSanitizer fails its test (its exit status); nothing is
# suppressed.
BUILD_DIR=build-tsan scripts/build.sh -DZQT_TSAN=ON -DZQT_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" -L 'fast|threads'
lap threads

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

# ---- aarch64 (build-arm64/): cross-built by clang, run under qemu-aarch64 ----
# The whole suite twice: with the widest instruction set the build has and
# with ZQT_ISA=scalar. Needs the arm64 packages (scripts/install-deps.sh
# --arm64); a machine that cannot have them skips the stage and says so.
status=0
scripts/install-deps.sh --arm64 || status=$?
if [ "$status" -eq 3 ]; then
  echo "test.sh: SKIPPED the aarch64 build: its arm64 packages could not be installed on this machine" >&2
  lap "aarch64 (skipped)"
else
  [ "$status" -eq 0 ] || exit "$status"
  BUILD_DIR=build-arm64 scripts/build.sh -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DZQT_BUILD_BENCH=OFF
  env -u ZQT_ISA ctest --test-dir build-arm64 --output-on-failure --parallel "$jobs"
  ZQT_ISA=scalar ctest --test-dir build-arm64 --output-on-failure --parallel "$jobs"
  lap aarch64
fi

if scripts/fuzz.sh --available; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-3}"
  lap fuzz
else
  echo "test.sh: SKIPPED fuzzing: clang cannot link a libFuzzer program here" >&2
  lap "fuzz (skipped)"
fi

printf 'test.sh: %s\n' "${timings[@]}"
