#!/usr/bin/env bash
# Installs what is needed, builds the Release module and installs it into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build/release --target Nimbrel_VST3 nimbrel-render nimbrel-demo

bundle=build/release/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3
destination="${HOME}/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Nimbrel.vst3"
cp -R "$bundle" "$destination/"
echo "Installed $destination/Nimbrel.vst3"

# A first listen without a DAW: a plucked-string phrase, synthesised here,
# rendered through the plug-in just installed.
demo="${HOME}/nimbrel-demo"
tools=build/release/tools/render
mkdir -p "$demo"
"$tools/nimbrel-demo_artefacts/Release/nimbrel-demo" "$demo/phrase-dry.wav" >/dev/null
"$tools/nimbrel-render_artefacts/Release/nimbrel-render" --plugin "$destination/Nimbrel.vst3" --force \
    "$demo/phrase-dry.wav" "$demo/phrase-nimbrel.wav"
echo "Demo: $demo/phrase-dry.wav (the phrase as played)"
echo "      $demo/phrase-nimbrel.wav (through Nimbrel)"
