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
# The installer replaces every earlier build up to this version, this one
# included: everything below the next build number (x.y.z+1).
IFS=. read -r major minor build <<< "$2"
[ -n "$build" ] || { echo "$0: the version must be major.minor.build" >&2; exit 2; }
wixl --arch x64 --define Version="$2" --define UpgradeBelow="$major.$minor.$((build + 1))" \
    --output "$output" "$wxs"
