#!/usr/bin/env bash
# The tests again under sanitizers, each a preset with a build folder of its own:
#   asan            the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
#                   (build/asan; all but the Ardour tests)
#   tsan            the concurrency tests with ThreadSanitizer (build/tsan)
#   juce-tree-asan  the asan run on the JUCE tree that NIMBREL_JUCE_DIR names
# The test presets make any sanitizer report fail its test, and so the run.
#
# Usage: scripts/test-sanitizers.sh [PRESET...]   (default: asan tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-env.sh
scripts/deps.sh libgtest-dev xvfb xauth "${lv2_test_packages[@]}" "${render_test_packages[@]}"

[ $# -gt 0 ] || set -- asan tsan
for preset in "$@"; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
