#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
# Each build is a preset of CMakePresets.json; NIMBREL_JOBS caps the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-env.sh
# ardour: Ardour 7 as a host in the tests; zam-plugins: another vendor's VST3 bundles
scripts/deps.sh libgtest-dev xvfb xauth ardour zam-plugins "${lv2_test_packages[@]}" "${render_test_packages[@]}"

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
scripts/test-sanitizers.sh   # the suite under ASan and UBSan, the concurrency test under TSan
scripts/fuzz-state.sh check   # state loading under libFuzzer and AddressSanitizer: a fixed seed and number of runs
scripts/fuzz-render-input.sh   # nimbrel-render's readers of the files a user hands it: a fixed seed and number of runs
# The Windows module is built on JUCE 8 (scripts/test-windows.sh JUCE_TREE): with NIMBREL_JUCE_DIR set it runs here, and CI runs it after its JUCE 8 step.
[ -z "${NIMBREL_JUCE_DIR:-}" ] || scripts/test-windows.sh "$NIMBREL_JUCE_DIR"   # MinGW build, checks under Wine
# The release checks (scripts/test-release.sh JUCE_TREE) need a JUCE 8.0.10 tree: CI runs them after its JUCE 8 step.
