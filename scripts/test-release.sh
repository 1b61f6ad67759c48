#!/usr/bin/env bash
# Makes the release (scripts/release.sh) and tries each artefact as a user
# installs it, with the checks in tests/release: the installer under Wine in
# private prefixes, the Debian package in a throwaway root, the archives in
# empty folders. A copy of this checkout in another folder makes a second
# release, which has to come out byte for byte the same.
# The Linux artefacts are built on the JUCE 8.0.10 tree given as the argument
# (or by NIMBREL_JUCE_DIR); their modules are put through the host tests of a
# JUCE 8 build (build/juce-tree, the preset scripts/test-juce8.sh builds), with no JUCE 7
# allowance. The Windows host tests and their Linux reference run come from
# scripts/test-windows.sh, run first by .ci/run (or here if missing).
# Usage: scripts/test-release.sh JUCE_TREE   (CI: ../shared/third_party/juce-8.0.10)
set -euo pipefail
juce_tree="${1:-${NIMBREL_JUCE_DIR:-}}"
[ -n "$juce_tree" ] || { echo "usage: $0 JUCE_TREE (JUCE 8.0.10's source tree, or NIMBREL_JUCE_DIR)" >&2; exit 2; }
juce_version="$("$(dirname "$0")/juce-version.sh" "$juce_tree" 2>&1)" ||
    { echo "test-release.sh: $juce_version" >&2; exit 2; }
juce_tree="$(cd "$juce_tree" && pwd)"
export NIMBREL_JUCE_DIR="$juce_tree"
cd "$(dirname "$0")/.."
root="$PWD"

source scripts/build-env.sh
scripts/deps.sh libgtest-dev wine64 msitools lintian fakeroot unzip git "${lv2_test_packages[@]}"

# The host tests built on that JUCE, to try the Linux artefacts' modules.
juce8_build=build/juce-tree
[ -f "$juce8_build/CMakeCache.txt" ] || cmake --preset juce-tree
cmake --build "$juce8_build" --target host_tests process_call_tests lv2_tests -j "$jobs"

wine_tests="$root/build/windows/tests/windows/wine/nimbrel_wine_tests.exe"
wine_runner="$root/windows/run-under-wine.sh"
linux_reference="$root/build/windows-checks/linux-reference.f32"
if [ ! -f "$wine_tests" ] || [ ! -f "$linux_reference" ]; then
    scripts/test-windows.sh "$juce_tree"
fi

# The same files in a folder of another name, taken before either release is
# made, and released with the same commit time.
export SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
twin=build/release-twin/Nimbrel
rm -rf build/release-twin
mkdir -p "$twin"
git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf - | tar -xf - -C "$twin"

# The release must not depend on its builder's HOME: this one is made from a
# HOME with nothing in it, the twin's from one with a plug-in in ~/.vst3.
# ccache keeps the cache it has.
export CCACHE_DIR="${CCACHE_DIR:-$(ccache --get-config cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}"
homes=build/release-homes
rm -rf "$homes"
mkdir -p "$homes/empty" "$homes/with-plugin/.vst3/Nimbrel.vst3/Contents/x86_64-linux"
echo "another build of the plug-in" > "$homes/with-plugin/.vst3/Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so"
HOME="$root/$homes/empty" scripts/release.sh
HOME="$root/$homes/with-plugin" "$twin/scripts/release.sh" >/dev/null

checks=build/release-checks
cmake -S tests/release -B "$checks" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIMBREL_SOURCE_DIR="$root" \
    -DNIMBREL_VERSION="$(scripts/version.sh)" \
    -DNIMBREL_WINE_TESTS="$wine_tests" \
    -DNIMBREL_WINE_RUNNER="$wine_runner" \
    -DNIMBREL_LINUX_REFERENCE="$linux_reference" \
    -DNIMBREL_TWIN_DIR="$root/$twin" \
    -DNIMBREL_JUCE8_TREE="$juce_tree" \
    -DNIMBREL_JUCE8_HOST_TESTS="$root/$juce8_build/tests/host/host_tests" \
    -DNIMBREL_JUCE8_PROCESS_CALL_TESTS="$root/$juce8_build/tests/stress/process_call_tests" \
    -DNIMBREL_JUCE8_LV2_TESTS="$root/$juce8_build/tests/lv2/lv2_tests" >/dev/null
cmake --build "$checks" -j "$jobs"
ctest --test-dir "$checks" --output-on-failure -j 4
