#!/usr/bin/env bash
# Removes what scripts/install.sh installed into HOME, as it recorded it in
# ~/.local/share/nimbrel/installed-files: the bundle, the factory presets,
# nimbrel-render and nimbrel-demo, the demo's two files. A file is removed
# only while it holds the bytes the install wrote, so a preset the user saved
# over a factory one, and anything saved beside them, stays; a folder the
# install made goes only once nothing is left in it.
# Usage: scripts/uninstall.sh
set -euo pipefail

[ $# -eq 0 ] || { echo "usage: $0 (removes what scripts/install.sh installed into HOME)" >&2; exit 2; }
: "${HOME:?HOME must name the folder installed into}"
record="$HOME/.local/share/nimbrel/installed-files"
if [ ! -f "$record" ]; then
    echo "uninstall.sh: no install of Nimbrel is recorded in this HOME ($record)" >&2
    exit 1
fi

removed=0
kept=()
folders=()
while IFS= read -r line || [ -n "$line" ]; do
    kind="${line%% *}"
    rest="${line#* }"
    sum="${rest%% *}"
    path="$HOME/${rest#* }"
    case "$kind" in
        file)
            if [ -L "$path" ] || [ ! -e "$path" ]; then
                continue   # gone, or a link the user made in its place
            elif [ -f "$path" ] && [ "$(sha256sum < "$path" | cut -d' ' -f1)" = "$sum" ]; then
                rm -f -- "$path"
                removed=$((removed + 1))
            else
                kept+=("$path")
            fi ;;
        folder) folders+=("$path") ;;
        *) echo "uninstall.sh: $record: a line this script does not know: $line" >&2; exit 1 ;;
    esac
done < "$record"
rm -f -- "$record"

# The deepest folders first, each only once it is empty.
if [ ${#folders[@]} -gt 0 ]; then
    while IFS= read -r folder; do
        [ -L "$folder" ] || rmdir -- "$folder" 2>/dev/null || true
    done < <(for folder in "${folders[@]}"; do
                 printf '%s\t%s\n' "$(tr -cd / <<< "$folder" | wc -c)" "$folder"
             done | sort -rn | cut -f2-)
fi

echo "Removed $removed files of Nimbrel's install from $HOME"
for path in "${kept[@]}"; do
    echo "Kept $path: it has changed since it was installed"
done
