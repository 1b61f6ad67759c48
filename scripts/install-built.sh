#!/usr/bin/env bash
# Installs a built tree into the user's HOME, by the project's install rules,
# and records what it wrote, for scripts/uninstall.sh (used by
# scripts/install.sh, which builds the tree first):
#   the bundle            ~/.vst3/Nimbrel.vst3 (an earlier one replaced whole)
#   the LV2 bundles       ~/.lv2/Nimbrel.lv2 and ~/.lv2/Nimbrel-presets.lv2 (likewise)
#   the factory presets   ~/.vst3/presets/TOVU/Nimbrel (never over a file of the user's)
#   the tools             ~/.local/bin
#   a demo                ~/nimbrel-demo/phrase-dry.wav and phrase-nimbrel.wav
# Each component is installed (cmake --install) into a staging folder first;
# its files are then put in place from the list CMake writes of what it
# installed (install_manifest_<component>.txt), and the same list, with each
# file's SHA-256, goes into ~/.local/share/nimbrel/installed-files. A
# component added to the install rules is installed and recorded by one more
# line below.
# Usage: scripts/install-built.sh BUILD_DIR
set -euo pipefail

[ $# -eq 1 ] && [ -f "$1/cmake_install.cmake" ] ||
    { echo "usage: $0 BUILD_DIR (a configured and built tree)" >&2; exit 2; }
build="$(cd "$1" && pwd)"
cd "$(dirname "$0")/.."

: "${HOME:?HOME must name the folder to install into}"
record_dir="$HOME/.local/share/nimbrel"
record="$record_dir/installed-files"
bin="$HOME/.local/bin"

stage="$(mktemp -d)"
list="$(mktemp)"
trap 'rm -rf "$stage" "$list"' EXIT

# record FILE ROOT: FILE (in HOME) is one we wrote; so are its folders below ROOT.
record() {
    local file="$1" root="$2" folder
    printf 'file %s %s\n' "$(sha256sum < "$file" | cut -d' ' -f1)" "${file#"$HOME/"}" >> "$list"
    folder="$(dirname -- "$file")"
    while [ "$folder" != "$root" ] && [ "$folder" != "$HOME" ] && [ "${folder#"$root/"}" != "$folder" ]; do
        printf 'folder - %s\n' "${folder#"$HOME/"}" >> "$list"
        folder="$(dirname -- "$folder")"
    done
}

# staged COMPONENT: installs it into its own staging folder and prints the
# files CMake installed, one a line, each below that folder.
staged() {
    local component="$1" file
    cmake --install "$build" --prefix "$stage/$component" --component "$component" >/dev/null
    while IFS= read -r file || [ -n "$file" ]; do
        case "$file" in
            "$stage/$component"/*) printf '%s\n' "$file" ;;
            *) echo "install-built.sh: $build installs $file outside its prefix; configure it with relative install folders" >&2
               exit 1 ;;
        esac
    done < "$build/install_manifest_$component.txt"
}

# put_in_place FILES FOLDER DESTINATION ROOT: each of the staged FILES (one
# a line) below FOLDER goes to the same place below DESTINATION, and is recorded.
put_in_place() {
    local files="$1" from="$2" destination="$3" root="$4" file target
    while IFS= read -r file; do
        case "$file" in "$from"/*) ;; *) continue ;; esac
        target="$destination/${file#"$from/"}"
        mkdir -p -- "$(dirname -- "$target")"
        cp -P -- "$file" "$target"
        record "$target" "$root"
    done <<< "$files"
}

# The bundle, whole: one left by an earlier install may hold files this one does not.
bundle_files="$(staged plugin)"
bundle_folder="$(printf '%s\n' "$bundle_files" | sed -n 's|^\(.*/Nimbrel\.vst3\)/.*|\1|p' | head -n 1)"
[ -n "$bundle_folder" ] || { echo "install-built.sh: the plugin component of $build installs no Nimbrel.vst3" >&2; exit 1; }
rm -rf -- "$HOME/.vst3/Nimbrel.vst3"
put_in_place "$bundle_files" "$bundle_folder" "$HOME/.vst3/Nimbrel.vst3" "$HOME/.vst3"
echo "Installed $HOME/.vst3/Nimbrel.vst3"

# The LV2 bundle (in the same component) and its presets' bundle, each whole
# as well: both are the plug-in's own, since presets a user saves in an LV2
# host go into bundles of their own.
lv2_folder="$(printf '%s\n' "$bundle_files" | sed -n 's|^\(.*/Nimbrel\.lv2\)/.*|\1|p' | head -n 1)"
[ -n "$lv2_folder" ] || { echo "install-built.sh: the plugin component of $build installs no Nimbrel.lv2" >&2; exit 1; }
lv2_preset_files="$(staged lv2-presets)"
lv2_presets_folder="$(printf '%s\n' "$lv2_preset_files" | sed -n 's|^\(.*/Nimbrel-presets\.lv2\)/.*|\1|p' | head -n 1)"
[ -n "$lv2_presets_folder" ] || { echo "install-built.sh: the lv2-presets component of $build installs no Nimbrel-presets.lv2" >&2; exit 1; }
rm -rf -- "$HOME/.lv2/Nimbrel.lv2" "$HOME/.lv2/Nimbrel-presets.lv2"
put_in_place "$bundle_files" "$lv2_folder" "$HOME/.lv2/Nimbrel.lv2" "$HOME/.lv2"
put_in_place "$lv2_preset_files" "$lv2_presets_folder" "$HOME/.lv2/Nimbrel-presets.lv2" "$HOME/.lv2"
echo "Installed $HOME/.lv2/Nimbrel.lv2 and $HOME/.lv2/Nimbrel-presets.lv2"

# The presets, through install-presets.sh, which replaces none of the user's
# files: recorded are those that now hold the factory preset's bytes.
presets="$HOME/.vst3/presets/TOVU/Nimbrel"
preset_files="$(staged presets)"
[ -n "$preset_files" ] || { echo "install-built.sh: the presets component of $build installs no preset" >&2; exit 1; }
factory="$stage/presets/share/vst3/presets/TOVU/Nimbrel"
scripts/install-presets.sh "$factory" "$presets"
for preset in "$factory"/*.vstpreset; do
    [ -f "$preset" ] || continue
    target="$presets/$(basename -- "$preset")"
    if [ -f "$target" ] && [ ! -L "$target" ] && cmp -s -- "$preset" "$target"; then
        record "$target" "$HOME/.vst3/presets"
    fi
done

tool_files="$(staged tools)"
put_in_place "$tool_files" "$stage/tools/bin" "$bin" "$bin"
echo "Installed $bin/nimbrel-render and $bin/nimbrel-demo"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "$bin is not on your PATH yet. Debian's own ~/.profile adds it at your next login;"
       echo "if yours does not, add this line to ~/.profile and log in again:"
       echo "    export PATH=\"\$HOME/.local/bin:\$PATH\"" ;;
esac

# A first listen without a DAW: a plucked-string phrase, synthesised here,
# rendered through the plug-in just installed.
demo="$HOME/nimbrel-demo"
mkdir -p "$demo"
"$bin/nimbrel-demo" "$demo/phrase-dry.wav" >/dev/null
"$bin/nimbrel-render" --force "$demo/phrase-dry.wav" "$demo/phrase-nimbrel.wav"
record "$demo/phrase-dry.wav" "$HOME"
record "$demo/phrase-nimbrel.wav" "$HOME"
echo "Demo: $demo/phrase-dry.wav (the phrase as played)"
echo "      $demo/phrase-nimbrel.wav (through Nimbrel)"

# What an earlier install wrote that this one did not (a preset since renamed)
# stays on the list, so that an uninstall still takes it away.
mkdir -p "$record_dir"
if [ -f "$record" ]; then
    while IFS= read -r line; do
        path="${line#* * }"
        grep -qxF -- "$path" <(sed 's/^[^ ]* [^ ]* //' "$list") || printf '%s\n' "$line" >> "$list"
    done < "$record"
fi
printf 'folder - %s\n' "${record_dir#"$HOME/"}" >> "$list"
sort -u "$list" > "$record.new"
mv -- "$record.new" "$record"
echo "Recorded what was installed in $record (scripts/uninstall.sh removes it)"
