#!/usr/bin/env bash
# Cross-builds the Windows x64 module on Debian with MinGW-w64, on the JUCE 8
# tree NIMBREL_JUCE_DIR names (JUCE 8.0.10 ships), with the toolchain that
# windows/mingw-toolchain.sh sets up from Debian's archive (preset windows,
# build/windows):
# build/windows/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3/Contents/x86_64-win/Nimbrel.vst3
# Each step's time is printed.
# Usage: NIMBREL_JUCE_DIR=JUCE_TREE scripts/build-windows.sh [extra CMake options...]
# NIMBREL_WINDOWS_PRESET names another preset (release-windows),
# NIMBREL_WINDOWS_BUILD_DIR another build folder,
# NIMBREL_WINDOWS_TOOLCHAIN_DIR another folder for the toolchain (build/mingw-toolchain).
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."

juce_tree="${NIMBREL_JUCE_DIR:-}"
[ -n "$juce_tree" ] ||
    { echo "build-windows.sh: the Windows module is built on JUCE 8: set NIMBREL_JUCE_DIR to its source tree" >&2; exit 2; }
case "$juce_tree" in /*) ;; *) juce_tree="$caller/$juce_tree" ;; esac
juce_version="$(scripts/juce-version.sh "$juce_tree" 2>&1)" ||
    { echo "build-windows.sh: NIMBREL_JUCE_DIR: $juce_version" >&2; exit 2; }
case "$juce_version" in
    8.*) ;;
    *) echo "build-windows.sh: NIMBREL_JUCE_DIR: $juce_tree holds JUCE $juce_version; the Windows module is built on JUCE 8" >&2; exit 2 ;;
esac
juce_tree="$(cd "$juce_tree" && pwd)"

# wine64: JUCE's moduleinfo helper runs under Wine during the build.
scripts/deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    dpkg-dev wine64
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

toolchain_dir="${NIMBREL_WINDOWS_TOOLCHAIN_DIR:-build/mingw-toolchain}"
mkdir -p "$toolchain_dir"
start=$SECONDS
windows/mingw-toolchain.sh "$toolchain_dir" | tee "$toolchain_dir/setup.log"
mingw_root="$(tail -n 1 "$toolchain_dir/setup.log")"
echo "build-windows: the toolchain took $((SECONDS - start)) s"
echo "MinGW-w64 compiler: $("$mingw_root/bin/x86_64-w64-mingw32-g++-posix" --version | head -n 1)," \
     "g++-mingw-w64-x86-64-posix $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)," \
     "binutils-mingw-w64-x86-64 $(dpkg-query -W -f='${Version}' binutils-mingw-w64-x86-64)"

timed cmake --preset "$preset" "${options[@]}" -DNIMBREL_JUCE_DIR="$juce_tree" -DNIMBREL_MINGW_ROOT="$mingw_root" "$@"
timed cmake --build "$build" --target Nimbrel_VST3 -j "$jobs"
echo "Built $build/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
