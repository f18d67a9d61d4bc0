#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures, builds and runs the test suite in build/ (the release preset
# of CMakePresets.json): every test but those labelled slow, which .ci/run
# runs. JOBS sets how many compile and test jobs run at once (default: one
# per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=${JOBS:-$(nproc)}
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
