#!/usr/bin/env bash
# Copies the factory presets (*.vstpreset) from SOURCE into the user's preset
# folder DESTINATION, made if missing. A file of the same name already there is
# the user's and is never replaced, whatever it holds; it is named on stdout.
# Each preset is copied under a hidden name and moved into place only where
# nothing has that name, so an interrupted copy never leaves half a preset.
# Usage: scripts/install-presets.sh SOURCE DESTINATION   (used by scripts/install.sh)
set -euo pipefail

[ $# -eq 2 ] && [ -d "$1" ] || { echo "usage: $0 SOURCE DESTINATION" >&2; exit 2; }
source_dir="$1"
destination="$2"
mkdir -p -- "$destination"

installed=0
current=0
kept=()
for preset in "$source_dir"/*.vstpreset; do
    [ -f "$preset" ] || continue
    name="$(basename -- "$preset")"
    target="$destination/$name"
    # -L too: a dangling link is still a name the user chose.
    if [ -e "$target" ] || [ -L "$target" ]; then
        if cmp -s -- "$preset" "$target"; then
            current=$((current + 1))
        else
            kept+=("$target")
        fi
        continue
    fi
    part="$(mktemp -- "$destination/.$name.XXXXXX")"
    cp -- "$preset" "$part"
    chmod 0644 -- "$part"
    mv --no-clobber -- "$part" "$target"
    if [ -e "$part" ]; then   # something took the name meanwhile: it stays
        rm -f -- "$part"
        kept+=("$target")
    else
        installed=$((installed + 1))
    fi
done

echo "Installed $installed factory presets into $destination ($current were there already)"
for target in "${kept[@]}"; do
    echo "Kept your own $target (a factory preset has its name; yours was not replaced)"
done
