#!/usr/bin/env bash
# Builds the Windows module and its host tests with MinGW-w64 (preset
# windows), and runs the tests in tests/windows: the module file read on
# Linux, and the host tests under Wine (editor included, in an Xvfb of its
# own), with the processing run compared against the Linux module's.
# The Linux module is the default preset's (build/default), built there if
# it is not yet.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh libgtest-dev wine64 xvfb xauth
source scripts/build-env.sh

scripts/build-windows.sh
cmake --build --preset windows -j "$jobs"

[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target Nimbrel_VST3 -j "$jobs"

# The checks are a small project of their own around the two builds' outputs.
checks=build/windows-checks
cmake -S tests/windows -B "$checks" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DNIMBREL_WINDOWS_BUILD="$PWD/build/windows" \
    -DNIMBREL_LINUX_BUNDLE="$PWD/build/default/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
cmake --build "$checks" -j "$jobs"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$checks" --output-on-failure -j "$jobs" || status=$?

# Wine's server outlives its last program by a few seconds; end it with the run.
WINEPREFIX="$PWD/$checks/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
