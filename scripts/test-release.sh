#!/usr/bin/env bash
# Makes the release (scripts/release.sh) and tries each artefact as a user
# installs it, with the checks in tests/release: the installer under Wine in
# private prefixes, the Debian package in a throwaway root, the archives in
# empty folders. A copy of this checkout in another folder makes a second
# release, which has to come out byte for byte the same.
# The Windows host tests and their Linux reference run come from
# scripts/test-windows.sh, run first by scripts/test.sh (or here if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

scripts/deps.sh libgtest-dev wine64 msitools lintian fakeroot unzip git

wine_tests="$root/build/windows/tests/windows/wine/nimbrel_wine_tests.exe"
wine_runner="$root/windows/run-under-wine.sh"
linux_reference="$root/build/windows-checks/linux-reference.f32"
if [ ! -f "$wine_tests" ] || [ ! -f "$linux_reference" ]; then
    scripts/test-windows.sh
fi

# The same files in a folder of another name, taken before either release is
# made, and released with the same commit time.
export SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
twin=build/release-twin/Nimbrel
rm -rf build/release-twin
mkdir -p "$twin"
git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf - | tar -xf - -C "$twin"

scripts/release.sh
NIMBREL_WINDOWS_DEPS_DIR="$root/build/deps-windows" "$twin/scripts/release.sh" >/dev/null

checks=build/release-checks
cmake -S tests/release -B "$checks" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIMBREL_SOURCE_DIR="$root" \
    -DNIMBREL_VERSION="$(scripts/version.sh)" \
    -DNIMBREL_WINE_TESTS="$wine_tests" \
    -DNIMBREL_WINE_RUNNER="$wine_runner" \
    -DNIMBREL_LINUX_REFERENCE="$linux_reference" \
    -DNIMBREL_TWIN_DIR="$root/$twin" >/dev/null
cmake --build "$checks" -j "$(nproc)"
ctest --test-dir "$checks" --output-on-failure -j 4
