#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64 with the prefix that
# WINEPREFIX names, with no standard input and Wine's own logging off.
# --prepare makes the prefix once (wineboot), so that the runs that follow
# do not race to create it, and registers in it the fonts that the editor's
# text is drawn in under Wine: JUCE 8's DirectWrite asks for Bitstream Vera
# Sans, and Wine lists only the fonts registered in its prefix.
# --prepare-bare makes it without them (JUCE's moduleinfo helper draws nothing).
set -euo pipefail

: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix to use}"
export WINEPREFIX
# Wine's own logging off, unless the caller asks for some (WINEDEBUG=err+all).
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts: the checks need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64

if [ "${1:-}" = "--prepare" ] || [ "${1:-}" = "--prepare-bare" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init </dev/null
    # wineboot returns before the prefix is written out, and writes Wine's own
    # font list into it as it ends: wait for its server before adding fonts.
    wineserver="$(command -v wineserver || true)"
    wineserver="${wineserver:-/usr/lib/wine/wineserver}"
    "$wineserver" -w
    if [ "$1" = "--prepare" ]; then
        fonts="$WINEPREFIX/drive_c/windows/Fonts"
        list="$WINEPREFIX/drive_c/nimbrel-fonts.reg"
        mkdir -p "$fonts"
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\n' > "$list"
        for font in /usr/share/fonts/truetype/ttf-bitstream-vera/*.ttf; do
            [ -f "$font" ] || { echo "run-under-wine.sh: no Bitstream Vera fonts (Debian's ttf-bitstream-vera)" >&2; exit 1; }
            cp "$font" "$fonts/"
            printf '"%s (TrueType)"="%s"\n' "$(fc-scan --format '%{fullname}' "$font")" "$(basename "$font")" >> "$list"
        done
        "$wine" regedit /S 'C:\nimbrel-fonts.reg' </dev/null
        "$wineserver" -w
    fi
    exit 0
fi

exec "$wine" "$@" </dev/null
