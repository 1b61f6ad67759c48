#!/usr/bin/env bash
# Installs what is needed, builds the Release module and installs it into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build/release --target Nimbrel_VST3

bundle=build/release/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3
destination="${HOME}/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Nimbrel.vst3"
cp -R "$bundle" "$destination/"
echo "Installed $destination/Nimbrel.vst3"
