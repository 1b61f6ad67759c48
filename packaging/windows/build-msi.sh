#!/usr/bin/env bash
# Builds the Windows installer from a Windows Nimbrel.vst3 bundle with wixl.
# Usage: packaging/windows/build-msi.sh <Nimbrel.vst3 folder> <version> <output.msi>
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 BUNDLE VERSION OUTPUT.msi" >&2; exit 2; }
wxs="$(cd "$(dirname "$0")" && pwd)/Nimbrel.wxs"
bundle="$(cd "$1" && pwd)"
output="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"

# wixl finds sources relative to its working folder: the bundle's parent.
cd "$(dirname "$bundle")"
[ "$(basename "$bundle")" = Nimbrel.vst3 ] || { echo "$0: the bundle folder must be named Nimbrel.vst3" >&2; exit 2; }
wixl --arch x64 --define Version="$2" --output "$output" "$wxs"
