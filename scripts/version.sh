#!/usr/bin/env bash
# Prints the project's version: the one place it is set is the project() line
# of the root CMakeLists.txt.
set -euo pipefail
version="$(sed -n 's/^project(Nimbrel VERSION \([0-9][0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")"
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
echo "$version"
