#!/usr/bin/env bash
# Cross-builds the Windows x64 module on Debian with MinGW-w64 and JUCE 7
# (preset windows, build/windows):
# build/windows/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3
# Usage: scripts/build-windows.sh [extra CMake options...]
# NIMBREL_WINDOWS_PRESET names another preset (release-windows),
# NIMBREL_WINDOWS_BUILD_DIR another build folder,
# NIMBREL_WINDOWS_DEPS_DIR another folder for the libpng/libjpeg builds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    libz-mingw-w64-dev dpkg-dev
source scripts/build-env.sh

preset="${NIMBREL_WINDOWS_PRESET:-windows}"
deps="${NIMBREL_WINDOWS_DEPS_DIR:-build/deps-windows}"
windows/build-image-libs.sh "$deps"

options=(-DNIMBREL_WINDOWS_DEPS="$(cd "$deps" && pwd)/prefix")
[ -z "${NIMBREL_WINDOWS_BUILD_DIR:-}" ] || options+=(-B "$NIMBREL_WINDOWS_BUILD_DIR")
build="${NIMBREL_WINDOWS_BUILD_DIR:-build/$preset}"

cmake --preset "$preset" "${options[@]}" "$@"
cmake --build "$build" --target Nimbrel_VST3 -j "$jobs"
echo "Built $build/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
