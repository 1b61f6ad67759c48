#!/usr/bin/env bash
# Sets up the MinGW-w64 toolchain that JUCE 8 builds with, in <dir>/root:
# Debian 12's GCC 12 (g++-mingw-w64-x86-64-posix) over the mingw-w64 12
# headers and runtime libraries of Debian 13 (trixie). Debian 12's own
# mingw-w64 10 lacks the Direct2D 1.3, DirectComposition and DXGI 1.5
# interfaces JUCE 8 draws with; trixie's GCC 14 cannot be taken instead, as it
# needs glibc 2.38 and Debian 12 has 2.36.
#
# The two trixie packages are fetched with `apt-get download` through an apt
# configuration of its own inside <dir> (its own sources list naming trixie on
# the mirror this machine already uses, Debian's archive keyring, its own
# lists and cache), and unpacked with dpkg-deb: nothing is installed into the
# system, and the machine's apt state is left alone. The newest 12.x that
# trixie offers is taken and printed. A finished root is kept for the same
# version, so a rerun costs one index update.
#
# GCC finds its headers, libraries and cc1plus relative to its driver, so the
# root holds copies of the two drivers, a copy of GCC's own lib/gcc beside
# them, trixie's x86_64-w64-mingw32/include and lib, and Debian 12's binutils.
#
# The risk: GCC 12's libstdc++ and libgcc were built against mingw-w64 10 and
# are linked here with mingw-w64 12's runtime libraries. It links and the
# module passes its checks, but nobody supports that combination.
#
# Usage: windows/mingw-toolchain.sh <dir>    (prints the root's path last)
set -euo pipefail

work="$(mkdir -p "$1" && cd "$1" && pwd)"
triple=x86_64-w64-mingw32
gcc_version=12-posix
packages=(mingw-w64-x86-64-dev mingw-w64-common)
wanted_major=12

# The Debian mirror the machine's own sources name (deb822 or one-line form).
mirror="$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
          sed -n 's|^URIs:[[:space:]]*\(\S*/debian\)/\?[[:space:]]*$|\1|p' | head -n 1)"
[ -n "$mirror" ] || mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
          sed -n 's|^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\(\S*/debian\)/\?[[:space:]].*|\2|p' | head -n 1)"
[ -n "$mirror" ] || { echo "mingw-toolchain.sh: no Debian mirror found in /etc/apt/sources.list*" >&2; exit 1; }

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/preferences.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb [signed-by=$keyring] $mirror trixie main" > "$apt_dir/sources.list"
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::Etc::Preferences=$apt_dir/preferences"
    -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::State::Status=/dev/null"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Architecture=amd64"
    -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" -q update >"$work/apt-update.log" 2>&1 ||
    { cat "$work/apt-update.log" >&2; echo "mingw-toolchain.sh: apt-get update of trixie failed" >&2; exit 1; }

# Both packages come from one source (mingw-w64) and must be of one version.
version=""
for version in $(apt-cache "${apt_options[@]}" madison "${packages[0]}" | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | sort -rV); do
    case "$version" in "$wanted_major".*) break ;; *) version="" ;; esac
done
[ -n "$version" ] || { echo "mingw-toolchain.sh: trixie offers no ${packages[0]} $wanted_major.x" >&2; exit 1; }
echo "MinGW-w64 headers and runtime: ${packages[*]} $version (Debian trixie, $mirror)"

root="$work/root"
stamp="$root/.complete"
gcc_dir="/usr/lib/gcc/$triple/$gcc_version"
gcc_id="$(x86_64-w64-mingw32-g++-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
if [ "$(cat "$stamp" 2>/dev/null)" = "$version / $gcc_id" ]; then
    echo "$root"
    exit 0
fi

downloads="$apt_dir/downloads"
rm -rf "$downloads" "$root"
mkdir -p "$downloads"
(cd "$downloads" && apt-get "${apt_options[@]}" -q download "${packages[@]/%/=$version}" >"$work/apt-download.log" 2>&1) ||
    { cat "$work/apt-download.log" >&2; echo "mingw-toolchain.sh: could not fetch ${packages[*]} $version" >&2; exit 1; }
unpacked="$work/unpacked"
rm -rf "$unpacked"
for deb in "$downloads"/*.deb; do
    dpkg-deb -x "$deb" "$unpacked"
done
[ -f "$unpacked/usr/share/mingw-w64/include/d2d1_3.h" ] ||
    { echo "mingw-toolchain.sh: the unpacked packages hold no d2d1_3.h" >&2; exit 1; }

mkdir -p "$root/bin" "$root/lib/gcc/$triple" "$root/$triple"
for driver in gcc g++; do
    cp -p "/usr/bin/$triple-$driver-posix" "$root/bin/"
done
cp -a "$gcc_dir" "$root/lib/gcc/$triple/"
# mingw-w64-x86-64-dev's include is a link to mingw-w64-common's headers.
cp -aL "$unpacked/usr/$triple/include" "$root/$triple/include"
cp -a "$unpacked/usr/$triple/lib" "$root/$triple/lib"
ln -s "/usr/$triple/bin" "$root/$triple/bin"   # Debian 12's binutils
# The runtime libraries' licence terms, for the notices that ship with the module.
mkdir -p "$root/share/doc"
cp -a "$unpacked/usr/share/doc/mingw-w64-x86-64-dev" "$root/share/doc/"
echo "$version / $gcc_id" > "$stamp"
echo "$root"
