#!/usr/bin/env bash
# Prints the JUCE version of the source tree it is given ("8.0.10"), read from
# the tree's CMakeLists.txt project() line or, failing that, from
# juce_StandardHeader.h. A folder that is missing or holds no JUCE tree gets
# one line naming what was found, and exit status 1.
# Usage: scripts/juce-version.sh JUCE_TREE
set -euo pipefail

tree="${1:?usage: $0 JUCE_TREE}"
if [ ! -e "$tree" ]; then
    echo "$tree: no such folder" >&2
    exit 1
fi
if [ ! -d "$tree" ]; then
    echo "$tree: not a folder" >&2
    exit 1
fi

version=""
if [ -f "$tree/CMakeLists.txt" ]; then
    version="$(sed -n 's/^[[:space:]]*project[[:space:]]*([[:space:]]*JUCE[[:space:]]\+VERSION[[:space:]]\+\([0-9][0-9.]*\).*/\1/p' "$tree/CMakeLists.txt" | head -1)"
fi
header="$tree/modules/juce_core/system/juce_StandardHeader.h"
if [ -z "$version" ] && [ -f "$header" ]; then
    part() { sed -n "s/^#define[[:space:]]\+JUCE_$1[[:space:]]\+\([0-9]\+\).*/\1/p" "$header" | head -1; }
    major="$(part MAJOR_VERSION)" minor="$(part MINOR_VERSION)" build="$(part BUILDNUMBER)"
    [ -z "$major" ] || [ -z "$minor" ] || [ -z "$build" ] || version="$major.$minor.$build"
fi
if [ -z "$version" ]; then
    echo "$tree: not a JUCE source tree (no project(JUCE VERSION ...) in CMakeLists.txt, no modules/juce_core/system/juce_StandardHeader.h)" >&2
    exit 1
fi
if [ ! -f "$tree/CMakeLists.txt" ] || [ ! -d "$tree/extras/Build" ]; then
    echo "$tree: JUCE $version modules without the CMake support (CMakeLists.txt, extras/Build) to build them" >&2
    exit 1
fi
echo "$version"
