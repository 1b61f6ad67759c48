#!/usr/bin/env bash
# Cross-builds the Windows x64 module on Debian with MinGW-w64 (preset
# windows, build/windows):
# build/windows/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3
# On the JUCE tree NIMBREL_JUCE_DIR names (JUCE 8.0.10, what ships), with the
# toolchain windows/mingw-toolchain.sh sets up from Debian's archive; without
# it, on Debian's JUCE 7 with the system's MinGW-w64 and libpng/libjpeg built
# by windows/build-image-libs.sh.
# Usage: scripts/build-windows.sh [extra CMake options...]
# NIMBREL_WINDOWS_PRESET names another preset (release-windows),
# NIMBREL_WINDOWS_BUILD_DIR another build folder,
# NIMBREL_WINDOWS_TOOLCHAIN_DIR another folder for the toolchain (build/mingw-toolchain),
# NIMBREL_WINDOWS_DEPS_DIR another folder for the JUCE 7 libpng/libjpeg builds.
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."

scripts/deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    libz-mingw-w64-dev dpkg-dev wine64
source scripts/build-env.sh

preset="${NIMBREL_WINDOWS_PRESET:-windows}"
build="${NIMBREL_WINDOWS_BUILD_DIR:-build/$preset}"
options=()
[ -z "${NIMBREL_WINDOWS_BUILD_DIR:-}" ] || options+=(-B "$NIMBREL_WINDOWS_BUILD_DIR")

timed()
{
    local start=$SECONDS status=0
    "$@" || status=$?
    echo "build-windows: '$*' took $((SECONDS - start)) s"
    return $status
}

if [ -n "${NIMBREL_JUCE_DIR:-}" ]; then
    juce_tree="$NIMBREL_JUCE_DIR"
    case "$juce_tree" in /*) ;; *) juce_tree="$caller/$juce_tree" ;; esac
    juce_tree="$(cd "$juce_tree" && pwd)"
    toolchain_dir="${NIMBREL_WINDOWS_TOOLCHAIN_DIR:-build/mingw-toolchain}"
    start=$SECONDS
    windows/mingw-toolchain.sh "$toolchain_dir" | tee "$toolchain_dir.log"
    echo "build-windows: the toolchain took $((SECONDS - start)) s"
    mingw_root="$(tail -n 1 "$toolchain_dir.log")"
    options+=(-DNIMBREL_JUCE_DIR="$juce_tree" -DNIMBREL_MINGW_ROOT="$mingw_root")
else
    deps="${NIMBREL_WINDOWS_DEPS_DIR:-build/deps-windows}"
    windows/build-image-libs.sh "$deps"
    options+=(-DNIMBREL_WINDOWS_DEPS="$(cd "$deps" && pwd)/prefix")
fi

timed cmake --preset "$preset" "${options[@]}" "$@"
timed cmake --build "$build" --target Nimbrel_VST3 -j "$jobs"
echo "Built $build/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
