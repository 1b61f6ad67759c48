#!/usr/bin/env bash
# Cross-builds the Windows x64 module on Debian with MinGW-w64 and JUCE 7:
# build/windows/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3
# Usage: scripts/build-windows.sh [extra CMake options...]
# NIMBREL_WINDOWS_BUILD_DIR names another build folder (scripts/release.sh),
# NIMBREL_WINDOWS_DEPS_DIR another folder for the libpng/libjpeg builds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    libz-mingw-w64-dev dpkg-dev

build="${NIMBREL_WINDOWS_BUILD_DIR:-build/windows}"
deps="${NIMBREL_WINDOWS_DEPS_DIR:-build/deps-windows}"
windows/build-image-libs.sh "$deps"

# CMake does not look in Debian's multiarch folder for a Windows target.
juce_dir="$(ls -d /usr/lib/*/cmake/JUCE-7* | sort -V | tail -1)"

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=windows/toolchain-mingw64.cmake \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" \
    -DNIMBREL_WINDOWS_DEPS="$(cd "$deps" && pwd)/prefix" \
    -DBUILD_TESTING=OFF \
    "$@"
cmake --build "$build" --target Nimbrel_VST3 -j "$(nproc)"
echo "Built $build/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
