#!/usr/bin/env bash
# Installs the Debian packages that building and testing Nimbrel needs.
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    patch                          # applies cmake/juce-patches/series to copies of JUCE's files
    ccache                         # the compiler launcher of every build in CMakePresets.json
    juce-modules-source            # JUCE 7.0.5 with its CMake package
    libsndfile1-dev                # nimbrel-render reads and writes audio files with libsndfile
    valgrind                       # bench/automation_bench counts instructions with callgrind
    libflac-dev                    # nimbrel-render counts FLAC inputs' samples; the tests write FLAC fixtures
    libmpg123-dev libogg-dev libvorbis-dev # nimbrel-render reads MP3 and chained Ogg Vorbis inputs whole
    liblilv-dev lv2-dev            # the LV2 factory presets are written through lilv by the built LV2 module
    libfreetype-dev libfontconfig1-dev libasound2-dev
    fonts-dejavu-core              # the editor's text: JUCE's default sans-serif typeface on Linux
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev
    "$@"
)

# One of our scripts installs at a time: CI runs some beside each other
# (.ci/run), and two apt-get updates at once would fail on the lists' lock.
exec 9>"${TMPDIR:-/tmp}/nimbrel-deps.lock"
flock 9

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Others may be installing at the same moment: wait for apt's locks.
lock_wait=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${lock_wait[@]}" update -q
$sudo apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
