#!/usr/bin/env bash
# Builds the Windows module that ships (JUCE 8, preset windows) and its host
# tests with MinGW-w64, and runs the tests in tests/windows: the module file
# read on Linux, and the host tests under Wine (editor included, in an Xvfb of
# its own), with the processing run compared against the Linux module's built
# on the same JUCE (preset juce-tree, build/juce-tree, built there if need be).
# Each step's time is printed.
# Usage: scripts/test-windows.sh JUCE_TREE   (or NIMBREL_JUCE_DIR; CI: ../shared/third_party/juce-8.0.10)
set -euo pipefail
juce_tree="${1:-${NIMBREL_JUCE_DIR:-}}"
[ -n "$juce_tree" ] || { echo "usage: $0 JUCE_TREE (JUCE 8.0.10's source tree, or NIMBREL_JUCE_DIR)" >&2; exit 2; }
juce_version="$("$(dirname "$0")/juce-version.sh" "$juce_tree" 2>&1)" ||
    { echo "test-windows.sh: $juce_version" >&2; exit 2; }
case "$juce_version" in
    8.*) ;;
    *) echo "test-windows.sh: $juce_tree holds JUCE $juce_version; the Windows module is built on JUCE 8" >&2; exit 2 ;;
esac
export NIMBREL_JUCE_DIR="$(cd "$juce_tree" && pwd)"
cd "$(dirname "$0")/.."

# Bitstream Vera: the fonts the editor's text is drawn in under Wine.
scripts/deps.sh libgtest-dev wine64 xvfb xauth fontconfig ttf-bitstream-vera
source scripts/build-env.sh

timed()
{
    local start=$SECONDS status=0
    "$@" || status=$?
    echo "test-windows: '$*' took $((SECONDS - start)) s"
    return $status
}

timed scripts/build-windows.sh
timed cmake --build --preset windows -j "$jobs"

[ -f build/juce-tree/CMakeCache.txt ] || cmake --preset juce-tree
timed cmake --build --preset juce-tree --target Nimbrel_VST3 -j "$jobs"

# The checks are a small project of their own around the two builds' outputs.
checks=build/windows-checks
cmake -S tests/windows -B "$checks" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DNIMBREL_JUCE_DIR="$NIMBREL_JUCE_DIR" \
    -DNIMBREL_WINDOWS_BUILD="$PWD/build/windows" \
    -DNIMBREL_LINUX_BUNDLE="$PWD/build/juce-tree/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
timed cmake --build "$checks" -j "$jobs"

status=0
timed xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$checks" --output-on-failure -j "$jobs" || status=$?

# Wine's server outlives its last program by a few seconds; end it with the run.
WINEPREFIX="$PWD/$checks/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
