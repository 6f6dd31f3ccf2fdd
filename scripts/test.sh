#!/usr/bin/env bash
# Builds everything and runs every test, three times: a normal build (build/),
# one with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and a
# 32-bit x86 build (build-m32/, the plug-in's own word size). $JOBS caps the
# parallel jobs of builds and tests (all cores otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
export JOBS="$jobs"

BUILD_DIR=build scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$jobs"

BUILD_DIR=build-asan scripts/build.sh -DZQT_SANITIZE=ON -DZQT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$jobs"

status=0
scripts/install-deps.sh || status=$?
if [ "$status" -eq 3 ]; then
  echo "test.sh: SKIPPED the 32-bit build: its i386 packages could not be installed on this machine" >&2
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
BUILD_DIR=build-m32 scripts/build.sh -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386-linux-gnu.cmake" -DZQT_BUILD_BENCH=OFF
ctest --test-dir build-m32 --output-on-failure --parallel "$jobs"
