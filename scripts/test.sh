#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
# Each build is a preset of CMakePresets.json; NIMBREL_JOBS caps the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh libgtest-dev xvfb xauth ardour   # ardour: Ardour 7 as a host in the tests
source scripts/build-env.sh

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
scripts/test-sanitizers.sh   # the suite under ASan and UBSan, the concurrency test under TSan
scripts/fuzz-state.sh 60   # state loading under libFuzzer and AddressSanitizer, a bounded run
scripts/test-windows.sh   # the Windows module: MinGW build, checks under Wine
scripts/test-release.sh   # the release artefacts, each installed and tried as a user would
