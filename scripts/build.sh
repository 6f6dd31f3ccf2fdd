#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $BUILD_DIR).
# Arguments go to the first configuration of that folder; $JOBS caps the
# parallel jobs (the build tool's default otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
# Exit 3: only the 32-bit build's packages are missing, which this build does not need.
scripts/install-deps.sh || [ $? -eq 3 ]
build="${BUILD_DIR:-build}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" "${generator[@]}" "$@"
cmake --build "$build" --parallel ${JOBS:+"$JOBS"}
