#!/usr/bin/env bash
# Builds everything and runs every test: first a normal build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

BUILD_DIR=build scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$jobs"

BUILD_DIR=build-asan scripts/build.sh -DZQT_SANITIZE=ON -DZQT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
