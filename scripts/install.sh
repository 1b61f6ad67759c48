#!/usr/bin/env bash
# Installs what is needed, builds the Release module and installs it into
# ~/.vst3, and nimbrel-render and nimbrel-demo into ~/.local/bin.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

destination="${HOME}/.vst3"
bin="${HOME}/.local/bin"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build/release --target Nimbrel_VST3 nimbrel-render nimbrel-demo

bundle=build/release/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3
mkdir -p "$destination"
rm -rf "$destination/Nimbrel.vst3"
cp -R "$bundle" "$destination/"
echo "Installed $destination/Nimbrel.vst3"

tools=build/release/tools/render
mkdir -p "$bin"
for tool in nimbrel-render nimbrel-demo; do
    install -m 0755 "$tools/${tool}_artefacts/Release/$tool" "$bin/$tool"
done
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
