#!/usr/bin/env bash
# Builds static MinGW-w64 libraries of libpng and libjpeg from Debian's own
# source packages (Debian ships no Windows builds of them) into <dir>/prefix.
# The sources are fetched with a source list of its own inside <dir>, so the
# machine's apt configuration is left alone. A finished prefix is kept, so a
# rerun costs nothing.
# Usage: windows/build-image-libs.sh <dir>
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mkdir -p "$1" && cd "$1" && pwd)"
prefix="$work/prefix"
stamp="$prefix/.complete"
toolchain="$here/toolchain-mingw64.cmake"
packages=(libpng1.6 libjpeg-turbo)

[ -f "$stamp" ] && exit 0

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
cat > "$apt_dir/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
LIST
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" -q update

sources="$work/sources"
rm -rf "$sources"
mkdir -p "$sources"
for package in "${packages[@]}"; do
    # The newest version in the index may not have reached the mirror yet
    # (security updates): take the newest one that can be fetched.
    fetched=no
    for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        if (cd "$sources" && apt-get "${apt_options[@]}" -q source "$package=$version" >"$work/fetch-$package.log" 2>&1); then
            fetched=yes
            break
        fi
    done
    [ "$fetched" = yes ] || { cat "$work/fetch-$package.log" >&2; echo "Could not fetch the source of $package" >&2; exit 1; }
done

rm -rf "$prefix" "$work/build-jpeg" "$work/build-png"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")

cmake -S "$(ls -d "$sources"/libjpeg-turbo-*/)" -B "$work/build-jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -Wno-dev >"$work/build-jpeg.log"
cmake --build "$work/build-jpeg" >>"$work/build-jpeg.log"
cmake --install "$work/build-jpeg" >>"$work/build-jpeg.log"
# JUCE's JPEG loader asks for the library's internals, a header that Debian's
# libjpeg-dev installs too.
cp "$(ls -d "$sources"/libjpeg-turbo-*/)jpegint.h" "$prefix/include/"
# libjpeg's Windows boolean is unsigned char, typedef'd only when rpcndr.h has
# not been read. JUCE 7.0.5 includes jpeglib.h inside a namespace after
# windows.h and then names that namespace's boolean, so in C++ the typedef is
# always made; it repeats rpcndr.h's exactly, which C++ allows.
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if defined(__cplusplus) \|\| !defined(__RPCNDR_H__)|' "$prefix/include/jconfig.h"
grep -q '__cplusplus' "$prefix/include/jconfig.h"

triple_root=/usr/x86_64-w64-mingw32
cmake -S "$(ls -d "$sources"/libpng1.6-*/)" -B "$work/build-png" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$triple_root/lib/libz.a" -DZLIB_INCLUDE_DIR="$triple_root/include" >"$work/build-png.log"
cmake --build "$work/build-png" >>"$work/build-png.log"
cmake --install "$work/build-png" >>"$work/build-png.log"

touch "$stamp"
echo "libpng and libjpeg for MinGW-w64 in $prefix"
