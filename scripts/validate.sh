#!/usr/bin/env bash
# Checks the built modules with the field's two validators: Tracktion's
# pluginval (strictness 10, under Xvfb, with Steinberg's validator handed to
# it) and Steinberg's VST3 validator with its extended tests, the Windows
# module's run under Wine with the validator cross-built by MinGW.
#
# Usage: scripts/validate.sh [--validators-only] JUCE8_TREE PLUGINVAL_TREE VST3SDK_TREE
#
# --validators-only builds the validators and stops: they need nothing of
# ours, so CI builds them beside its other steps (.ci/run).
#
# The validators are built once into build/validators. The modules are taken
# from the preset builds that scripts/test.sh and scripts/test-juce8.sh made
# (JUCE 7: build/default, JUCE 8: build/juce-tree, Windows: build/windows); a
# missing one is built first. The checks and their verdicts are CTest's
# (tests/validate, label validate, in build/validators/checks; the reports in
# build/validators/checks/logs): every check passes but Steinberg's "Scan
# Programs", which fails on the plug-in's single program, whose name is empty
# by design; a test fails if that check passes or if anything else fails.
set -euo pipefail

validators_only=false
if [ "${1:-}" = --validators-only ]; then
    validators_only=true
    shift
fi
if [ $# -ne 3 ]; then
    echo "usage: $0 [--validators-only] JUCE8_TREE PLUGINVAL_TREE VST3SDK_TREE" >&2
    exit 2
fi
juce_tree="$(cd "$1" && pwd)"
pluginval_tree="$(cd "$2" && pwd)"
sdk_tree="$(cd "$3" && pwd)"
cd "$(dirname "$0")/.."

# ladspa-sdk: pluginval hosts LADSPA too; libgtkmm-3.0-dev: the SDK's hosting
# samples, configured with the validator, look for it on Linux.
scripts/deps.sh ladspa-sdk libgtkmm-3.0-dev xvfb xauth wine64 \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64

source scripts/build-env.sh
tools=build/validators
# The validators are built at -O1: their verdicts do not depend on their
# speed, and they compile in a little over half the time they take at -O3.
build_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
          -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG")

# --- the validators --------------------------------------------------------
cmake -S tools/validators -B "$tools/pluginval" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIMBREL_JUCE_DIR="$juce_tree" -DNIMBREL_PLUGINVAL_DIR="$pluginval_tree" "${build_options[@]}"
cmake --build "$tools/pluginval" -j "$jobs"
pluginval="$tools/pluginval/pluginval/pluginval_artefacts/Release/pluginval"

cmake -S tools/validators/vst3sdk -B "$tools/vst3-linux" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIMBREL_VST3_SDK_DIR="$sdk_tree" "${build_options[@]}"
cmake --build "$tools/vst3-linux" --target validator -j "$jobs"
validator="$PWD/$tools/vst3-linux/bin/Release/validator"

cmake -S tools/validators/vst3sdk -B "$tools/vst3-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/toolchain-mingw64.cmake" -DNIMBREL_VST3_SDK_DIR="$sdk_tree" "${build_options[@]}"
cmake --build "$tools/vst3-windows" --target validator -j "$jobs"
validator_exe="$tools/vst3-windows/bin/validator.exe"
if $validators_only; then exit 0; fi

# --- the modules ------------------------------------------------------------
bundle_juce7=build/default/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3
bundle_juce8=build/juce-tree/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3
bundle_windows=build/windows/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3

[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target Nimbrel_VST3 -j "$jobs"
[ -f build/juce-tree/CMakeCache.txt ] || NIMBREL_JUCE_DIR="$juce_tree" cmake --preset juce-tree
cmake --build --preset juce-tree --target Nimbrel_VST3 -j "$jobs"
[ -f build/windows/CMakeCache.txt ] || NIMBREL_JUCE_DIR="$juce_tree" scripts/build-windows.sh
cmake --build --preset windows --target Nimbrel_VST3 -j "$jobs"

# --- the checks -------------------------------------------------------------
checks="$tools/checks"
cmake -S tests/validate -B "$checks" -G Ninja \
    -DNIMBREL_PLUGINVAL="$PWD/$pluginval" \
    -DNIMBREL_VST3_VALIDATOR="$validator" \
    -DNIMBREL_VST3_VALIDATOR_EXE="$PWD/$validator_exe" \
    -DNIMBREL_JUCE7_BUNDLE="$PWD/$bundle_juce7" \
    -DNIMBREL_JUCE8_BUNDLE="$PWD/$bundle_juce8" \
    -DNIMBREL_WINDOWS_BUNDLE="$PWD/$bundle_windows" >/dev/null
ctest --test-dir "$checks" -L validate --output-on-failure -j "$jobs"
