#!/usr/bin/env bash
# Installs what is needed, builds the Release module and installs it into
# ~/.vst3, its factory presets into ~/.vst3/presets/TOVU/Nimbrel (keeping any
# preset of the user's with the same name), the LV2 bundle and its presets'
# bundle into ~/.lv2, and nimbrel-render and nimbrel-demo into ~/.local/bin,
# by the project's install rules. The build uses Debian's
# JUCE 7.0.5; with NIMBREL_JUCE_DIR naming a JUCE source tree (for example
# JUCE 8.0.10's) it builds on that tree instead.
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

destination="${HOME}/.vst3"
lv2_destination="${HOME}/.lv2"
bin="${HOME}/.local/bin"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${juce[@]}" \
    -DNIMBREL_VST3_INSTALL_DIR="$destination" -DNIMBREL_LV2_INSTALL_DIR="$lv2_destination"
cmake --build "$build" --target Nimbrel_VST3 nimbrel_factory_presets Nimbrel_LV2 nimbrel_lv2_factory_presets \
    nimbrel-render nimbrel-demo

# A bundle left by an earlier install may hold files this one does not. The
# two LV2 bundles are the plug-in's own: presets a user saves in an LV2 host
# go into bundles of their own.
rm -rf "$destination/Nimbrel.vst3" "$lv2_destination/Nimbrel.lv2" "$lv2_destination/Nimbrel-presets.lv2"
cmake --install "$build" --prefix "${HOME}/.local" --component plugin >/dev/null
cmake --install "$build" --prefix "${HOME}/.local" --component lv2-presets >/dev/null
echo "Installed $destination/Nimbrel.vst3"
echo "Installed $lv2_destination/Nimbrel.lv2 and $lv2_destination/Nimbrel-presets.lv2"
# The presets go where the install rules put them into a throwaway prefix
# first: copied from there, none of the user's own files is replaced.
presets_stage="$(mktemp -d)"
trap 'rm -rf "$presets_stage"' EXIT
cmake --install "$build" --prefix "$presets_stage" --component presets >/dev/null
scripts/install-presets.sh "$presets_stage/share/vst3/presets/TOVU/Nimbrel" "$destination/presets/TOVU/Nimbrel"
cmake --install "$build" --prefix "${HOME}/.local" --component tools >/dev/null
echo "Installed $bin/nimbrel-render and $bin/nimbrel-demo"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "$bin is not on your PATH yet. Debian's own ~/.profile adds it at your next login;"
       echo "if yours does not, add this line to ~/.profile and log in again:"
       echo "    export PATH=\"\$HOME/.local/bin:\$PATH\"" ;;
esac

# A first listen without a DAW: a plucked-string phrase, synthesised here,
# rendered through the plug-in just installed.
demo="${HOME}/nimbrel-demo"
mkdir -p "$demo"
"$bin/nimbrel-demo" "$demo/phrase-dry.wav" >/dev/null
"$bin/nimbrel-render" --force \
    "$demo/phrase-dry.wav" "$demo/phrase-nimbrel.wav"
echo "Demo: $demo/phrase-dry.wav (the phrase as played)"
echo "      $demo/phrase-nimbrel.wav (through Nimbrel)"
