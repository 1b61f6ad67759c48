#!/usr/bin/env bash
# Builds the release artefacts from this checkout into dist/:
#   Nimbrel-<version>-windows-x64.msi     Windows installer (per machine, x64)
#   Nimbrel-<version>-windows-x64.zip     the Windows bundle to copy by hand
#   nimbrel_<version>_amd64.deb           Debian package
#   Nimbrel-<version>-linux-x86_64.tar.gz the Linux bundle and tools
#   SHA256SUMS
# The version is the project's version in CMakeLists.txt. Everything is made
# in a temporary folder and moved into dist/ only once all of it is complete;
# a step that fails stops the run with one line naming it.
#
# The modules, the .deb, the .tar.gz and the .zip are reproducible: built from
# one commit in any checkout folder they come out byte for byte the same.
# Their times are the commit's (SOURCE_DATE_EPOCH), the checkout's path is
# mapped out of the binaries, and archive members are sorted with fixed
# owners and modes. The .msi is not: wixl stamps each with a new package code
# and the time it was made.
#
# Every artefact is built on JUCE 8.0.10, the tree NIMBREL_JUCE_DIR names
# (CI: ../shared/third_party/juce-8.0.10): the Windows ones with the MinGW
# toolchain scripts/build-windows.sh sets up from Debian's archive. Without
# such a tree the script stops with one line before it builds anything.
#
# NIMBREL_WINDOWS_TOOLCHAIN_DIR names a folder to keep that toolchain in
# (default build/mingw-toolchain); ccache, when installed, serves repeated
# compilations.
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."
root="$PWD"

linux_juce=8.0.10
juce_tree="${NIMBREL_JUCE_DIR:-}"
if [ -z "$juce_tree" ]; then
    echo "release.sh: the Linux and Windows artefacts are built on JUCE $linux_juce: set NIMBREL_JUCE_DIR to its source tree" >&2
    exit 2
fi
case "$juce_tree" in /*) ;; *) juce_tree="$caller/$juce_tree" ;; esac
juce_version="$(scripts/juce-version.sh "$juce_tree" 2>&1)" ||
    { echo "release.sh: NIMBREL_JUCE_DIR: $juce_version" >&2; exit 2; }
if [ "$juce_version" != "$linux_juce" ]; then
    echo "release.sh: NIMBREL_JUCE_DIR: $juce_tree holds JUCE $juce_version; the Linux and Windows artefacts are built on JUCE $linux_juce" >&2
    exit 2
fi
juce_tree="$(cd "$juce_tree" && pwd)"

# The steps are told on the terminal; what the commands print goes to the log.
mkdir -p build
log="$root/build/release.log"
exec 3>&1 4>&2 >"$log" 2>&1

step="start"
stage=""
finish()
{
    local status=$?
    [ -z "$stage" ] || rm -rf "$stage"
    [ $status -eq 0 ] || echo "release.sh: failed at step: $step (its output: build/release.log)" >&4
}
trap finish EXIT
begin() { step="$1"; echo "== $step" >&3; }

begin "install the packages the release needs"
scripts/deps.sh wixl msitools lintian help2man dpkg-dev zip ccache \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64

begin "read the version and the commit date"
version="$(scripts/version.sh)"
changelog_version="$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)"
[ "$changelog_version" = "$version" ] ||
    { echo "packaging/debian/changelog is at $changelog_version, the project at $version" >&2; exit 1; }
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH
# ccache keys each object by the locale it is compiled in (LANG, LC_ALL), and
# what the compilers write does not depend on it: the builds below run in the
# caller's, as the test builds do, so that the release takes the objects of
# any earlier build of the same flags. Everything else runs in C.UTF-8.
in_callers_locale=(env -u LC_ALL)
[ -z "${LC_ALL+set}" ] || in_callers_locale=(env "LC_ALL=$LC_ALL")
export TZ=UTC LC_ALL=C.UTF-8
umask 022
echo "Nimbrel $version, commit time $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')" >&3

# Path-free binaries: the presets map the checkout's path to "." in
# everything the compilers write, and the build maps the JUCE tree's to
# juce-<version> (cmake/juce-modules.cmake); the Windows linker writes no time stamp.
export CCACHE_BASEDIR="$root"   # ccache is the presets' compiler launcher

# A build folder is reused only for the commit time it was made with:
# __DATE__ and __TIME__ in JUCE's code take that time, and Ninja would not
# recompile for a new one.
# The same goes for the JUCE tree a folder was configured with.
build_folder()
{
    if [ "$(cat "$1/.source-date-epoch" 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ] ||
       [ "$(cat "$1/.juce-tree" 2>/dev/null)" != "$2" ]; then
        rm -rf "$1"
        mkdir -p "$1"
        echo "$SOURCE_DATE_EPOCH" > "$1/.source-date-epoch"
        echo "$2" > "$1/.juce-tree"
    fi
}

begin "build the Linux bundle and tools on JUCE $juce_version"
linux_build=build/release-linux
build_folder "$linux_build" "$juce_tree"
"${in_callers_locale[@]}" cmake --preset release-linux -DNIMBREL_JUCE_DIR="$juce_tree"
"${in_callers_locale[@]}" cmake --build "$linux_build" --target Nimbrel_VST3 nimbrel_factory_presets Nimbrel_LV2 nimbrel_lv2_factory_presets \
    nimbrel-render nimbrel-demo -j "${NIMBREL_JOBS:-$(nproc)}"

begin "build the Windows bundle on JUCE $juce_version"
windows_build=build/release-windows
build_folder "$windows_build" "$juce_tree"
windows_start=$SECONDS
NIMBREL_JUCE_DIR="$juce_tree" NIMBREL_WINDOWS_PRESET=release-windows "${in_callers_locale[@]}" scripts/build-windows.sh
grep -a '^MinGW-w64 headers and runtime: ' "$log" | tail -n 1 >&3
echo "the Windows bundle took $((SECONDS - windows_start)) s" >&3

stage="$(mktemp -d "$root/build/release-stage.XXXXXX")"
out="$stage/dist"
mkdir -p "$out"
windows_bundle="$windows_build/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3"
tools="$linux_build/tools/render"

# Owners, modes and times that depend on nothing but the commit.
normalise()
{
    find "$@" -type d -exec chmod 0755 {} +
    find "$@" -type f -exec chmod 0644 {} +
}
stamp() { find "$@" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +; }

# The manual pages, from each tool's --help as help2man reads it, run in an
# environment that knows nothing of this machine: no HOME, no plug-in in the
# system's VST3 folders. The line that names the bundle a run would load is
# about one run on one machine, so it stays out of the page.
begin "write the manual pages"
manuals="$linux_build/man"
rm -rf "$manuals"
mkdir -p "$manuals" "$stage/help"
for tool in nimbrel-render nimbrel-demo; do
    printf '#!/bin/sh\nenv -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TZ=UTC HOME=/nonexistent NIMBREL_RENDER_SYSTEM_VST3_DIRS= %s "$@" 2>&1 |\n    sed "/^Without --plugin this run would load /d"\n' \
        "'$root/$tools/${tool}_artefacts/Release/$tool'" > "$stage/help/$tool"
    chmod 0755 "$stage/help/$tool"
    help2man --no-info --no-discard-stderr --version-string="$version" \
        --include="packaging/debian/$tool.h2m" --output="$manuals/$tool.1" "$stage/help/$tool"
    gzip -9n "$manuals/$tool.1"
done

# The Linux files where the install rules put them, stripped as Debian strips them.
begin "install the Linux files"
package="$stage/deb"
for component in plugin presets lv2-presets tools manual; do
    DESTDIR="$package" cmake --install "$linux_build" --prefix /usr --component "$component"
done
linux_module="$package/usr/lib/vst3/Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so"
lv2_module="$package/usr/lib/lv2/Nimbrel.lv2/libNimbrel.so"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$linux_module" "$lv2_module"
for tool in nimbrel-render nimbrel-demo; do
    strip --remove-section=.comment --remove-section=.note "$package/usr/bin/$tool"
done

begin "build the Debian package"
grep -q "JUCE $juce_version," packaging/debian/copyright ||
    { echo "packaging/debian/copyright does not name JUCE $juce_version, which the binaries are built on" >&2; exit 1; }
install -d "$package/DEBIAN" "$package/usr/share/doc/nimbrel"
cp packaging/debian/copyright "$package/usr/share/doc/nimbrel/"
gzip -9n < packaging/debian/changelog > "$package/usr/share/doc/nimbrel/changelog.gz"
normalise "$package"
chmod 0755 "$package/usr/bin/"*
# dpkg-shlibdeps reads the package list from a debian/control of its own.
mkdir -p "$stage/shlibs/debian"
printf 'Source: nimbrel\n\nPackage: nimbrel\nArchitecture: amd64\n' > "$stage/shlibs/debian/control"
depends="$(cd "$stage/shlibs" && dpkg-shlibdeps -O \
    -e"$package/usr/bin/nimbrel-render" -e"$package/usr/bin/nimbrel-demo" \
    -e"$linux_module" -e"$lv2_module" | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }
installed_size="$(find "$package/usr" -type f -printf '%s\n' | awk '{ k += int(($1 + 1023) / 1024) } END { print k }')"
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" packaging/debian/control > "$package/DEBIAN/control"
echo "Installed-Size: $installed_size" >> "$package/DEBIAN/control"
(cd "$package" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)   # names may hold spaces
chmod 0644 "$package/DEBIAN/"*
stamp "$package"
dpkg-deb --root-owner-group -Zxz --build "$package" "$out/nimbrel_${version}_amd64.deb"

# One folder of the installed files. Its README ends with the system
# libraries the binaries link, read from the binaries themselves; its notices
# are the Debian package's copyright file.
begin "build the Linux archive"
linux_name="Nimbrel-$version-linux-x86_64"
archive="$stage/tar/$linux_name"
mkdir -p "$archive"
cp -R "$package/usr/lib/vst3/Nimbrel.vst3" "$package/usr/bin/nimbrel-render" "$package/usr/bin/nimbrel-demo" "$archive/"
mkdir -p "$archive/share" "$archive/lib"
cp -R "$package/usr/share/vst3" "$archive/share/"   # the factory presets, under share/vst3/presets as installed
cp -R "$package/usr/lib/lv2" "$archive/lib/"         # Nimbrel.lv2 and Nimbrel-presets.lv2, under lib/lv2 as installed
{ cat README.md; echo; scripts/linked-libraries.sh "$archive"; } > "$archive/README.md"
cp LICENSE "$archive/"
cp packaging/debian/copyright "$archive/NOTICES"
normalise "$archive"
chmod 0755 "$archive/nimbrel-render" "$archive/nimbrel-demo"
stamp "$stage/tar"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
    -C "$stage/tar" -cf - "$linux_name" | gzip -9n > "$out/$linux_name.tar.gz"

begin "build the Windows archive"
windows_name="Nimbrel-$version-windows-x64"
mkdir -p "$stage/zip"
cp -R "$windows_bundle" "$stage/zip/"
cp README.md "$stage/zip/README.txt"
cp LICENSE "$stage/zip/LICENSE.txt"
normalise "$stage/zip"
stamp "$stage/zip"
(cd "$stage/zip" && find Nimbrel.vst3 README.txt LICENSE.txt | sort | zip -X -q -@ "$out/$windows_name.zip")

begin "build the Windows installer"
# The installer takes the factory presets from a "presets" folder beside the bundle.
rm -rf "$(dirname "$windows_bundle")/presets"
cp -R "$linux_build/presets" "$(dirname "$windows_bundle")/presets"
packaging/windows/build-msi.sh "$windows_bundle" "$version" "$out/$windows_name.msi"

begin "write the checksums"
(cd "$out" && sha256sum -- *.msi *.zip *.deb *.tar.gz > SHA256SUMS)

begin "move the artefacts into dist/"
rm -rf dist
mv "$out" dist
(cd dist && for f in *; do printf '%10d  %s\n' "$(stat -c %s "$f")" "dist/$f"; done) >&3
