#!/usr/bin/env bash
# Configures, builds and runs the test suite in build/ (the release preset
# of CMakePresets.json), all but the tests labelled slow, which .ci/run
# runs. JOBS sets how many compile and test jobs run at once (default: one
# per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure -LE slow
