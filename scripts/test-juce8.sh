#!/usr/bin/env bash
# Builds everything (module, tests, tools, benchmarks) against a JUCE source
# tree in build/juce8 and runs the whole suite there, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer in build/juce8-asan.
# Usage: scripts/test-juce8.sh JUCE_TREE   (for example JUCE 8.0.10's)
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeLists.txt" ]; then
    echo "usage: $0 JUCE_TREE (a JUCE source tree with its CMakeLists.txt)" >&2
    exit 2
fi
juce_tree="$(cd "$1" && pwd)"
cd "$(dirname "$0")/.."

scripts/deps.sh libgtest-dev xvfb xauth

jobs=$(nproc)
cmake -S . -B build/juce8 -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DNIMBREL_JUCE_DIR="$juce_tree"
cmake --build build/juce8 -j "$jobs"
ctest --test-dir build/juce8 --output-on-failure -j "$jobs"

scripts/test-sanitizers.sh --asan-only build/juce8- -DNIMBREL_JUCE_DIR="$juce_tree"
