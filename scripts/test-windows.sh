#!/usr/bin/env bash
# Builds the Windows module and its host tests with MinGW-w64, and runs the
# tests in tests/windows: the module file read on Linux, and the host tests
# under Wine (editor included, in an Xvfb of its own), with the processing
# run compared against the Linux module's.
# The Linux module is taken from NIMBREL_LINUX_BUILD (default build/windows-linux),
# built there first; scripts/test.sh passes its own build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh libgtest-dev wine64 xvfb xauth

jobs=$(nproc)
scripts/build-windows.sh -DNIMBREL_WINDOWS_TESTS=ON
cmake --build build/windows -j "$jobs"

linux_build="${NIMBREL_LINUX_BUILD:-build/windows-linux}"
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
fi
cmake --build "$linux_build" --target Nimbrel_VST3 -j "$jobs"

checks=build/windows-checks
cmake -S tests/windows -B "$checks" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIMBREL_WINDOWS_BUILD="$PWD/build/windows" \
    -DNIMBREL_LINUX_BUNDLE="$PWD/$linux_build/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
cmake --build "$checks" -j "$jobs"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$checks" --output-on-failure -j "$jobs" || status=$?

# Wine's server outlives its last program by a few seconds; end it with the run.
WINEPREFIX="$PWD/$checks/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
