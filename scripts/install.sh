#!/usr/bin/env bash
# Installs what is needed, builds the Release module and installs it into
# ~/.vst3, its factory presets into ~/.vst3/presets/TOVU/Nimbrel (keeping any
# preset of the user's with the same name), the LV2 bundle and its presets'
# bundle into ~/.lv2, and nimbrel-render and nimbrel-demo into ~/.local/bin,
# by the project's install rules (scripts/install-built.sh, which records what
# it wrote for scripts/uninstall.sh). The build uses Debian's JUCE 7.0.5; with
# NIMBREL_JUCE_DIR naming a JUCE source tree (for example JUCE 8.0.10's) it
# builds on that tree instead.
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."

juce=()
build=build/release
if [ -n "${NIMBREL_JUCE_DIR:-}" ]; then
    juce_tree="$NIMBREL_JUCE_DIR"
    case "$juce_tree" in /*) ;; *) juce_tree="$caller/$juce_tree" ;; esac
    juce_version="$(scripts/juce-version.sh "$juce_tree" 2>&1)" ||
        { echo "install.sh: NIMBREL_JUCE_DIR: $juce_version" >&2; exit 2; }
    juce=(-DNIMBREL_JUCE_DIR="$(cd "$juce_tree" && pwd)")
    build="build/release-juce-$juce_version"
fi

scripts/deps.sh

# The install folders stay relative to the prefix: install-built.sh installs
# each component into a staging folder, then puts its files in place. They
# are given as strings, so that the absolute folders an earlier version of
# this script kept in the build's cache are replaced, not taken as the
# PATHs they were and made absolute.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${juce[@]}" \
    -DNIMBREL_VST3_INSTALL_DIR:STRING=lib/vst3 -DNIMBREL_LV2_INSTALL_DIR:STRING=lib/lv2
cmake --build "$build" --target Nimbrel_VST3 nimbrel_factory_presets Nimbrel_LV2 nimbrel_lv2_factory_presets \
    nimbrel-render nimbrel-demo

scripts/install-built.sh "$build"
