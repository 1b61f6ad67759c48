#!/usr/bin/env bash
# Builds everything (module, tests, tools, benchmarks) against a JUCE source
# tree and runs the whole suite (preset juce-tree, build/juce-tree). With
# --asan, the suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (preset juce-tree-asan, build/juce-tree-asan).
# Usage: scripts/test-juce8.sh [--asan] JUCE_TREE   (for example JUCE 8.0.10's)
set -euo pipefail

asan=false
if [ "${1:-}" = --asan ]; then
    asan=true
    shift
fi
if [ $# -ne 1 ] || [ ! -f "$1/CMakeLists.txt" ]; then
    echo "usage: $0 [--asan] JUCE_TREE (a JUCE source tree with its CMakeLists.txt)" >&2
    exit 2
fi
export NIMBREL_JUCE_DIR="$(cd "$1" && pwd)"
cd "$(dirname "$0")/.."

source scripts/build-env.sh
scripts/deps.sh libgtest-dev xvfb xauth "${lv2_test_packages[@]}" "${render_test_packages[@]}"

cmake --preset juce-tree
cmake --build --preset juce-tree -j "$jobs"
ctest --preset juce-tree -j "$jobs"

if $asan; then
    scripts/test-sanitizers.sh juce-tree-asan
fi
