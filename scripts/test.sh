#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test.
# Each build is a preset of CMakePresets.json; NIMBREL_JOBS caps the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-env.sh
# ardour: Ardour 7 as a host in the tests; zam-plugins: another vendor's VST3 bundles;
# clang, its libFuzzer runtime and llvm (whose symbolizer the leak suppressions need): the fuzz build
scripts/deps.sh libgtest-dev xvfb xauth ardour zam-plugins "${lv2_test_packages[@]}" "${render_test_packages[@]}" \
    clang libclang-rt-14-dev llvm

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
scripts/test-sanitizers.sh   # the suite under ASan and UBSan, the concurrency test under TSan
# The fuzz targets under libFuzzer and AddressSanitizer (state loading, nimbrel-render's readers of the
# files a user hands it): their regression inputs and fixed runs, a fixed seed and number of runs each,
# in one CTest run so that the fixed runs go side by side (what scripts/fuzz-state.sh check and
# scripts/fuzz-render-input.sh run one family at a time).
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
# The Windows module is built on JUCE 8 (scripts/test-windows.sh JUCE_TREE): with NIMBREL_JUCE_DIR set it runs here, and CI runs it after its JUCE 8 step.
[ -z "${NIMBREL_JUCE_DIR:-}" ] || scripts/test-windows.sh "$NIMBREL_JUCE_DIR"   # MinGW build, checks under Wine
# The release checks (scripts/test-release.sh JUCE_TREE) need a JUCE 8.0.10 tree: CI runs them after its JUCE 8 step.
