#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64 with the prefix that
# WINEPREFIX names, with no standard input and Wine's own logging off.
# --prepare makes the prefix once (wineboot), so that the runs that follow
# do not race to create it.
set -euo pipefail

: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix to use}"
export WINEPREFIX
# Wine's own logging off, unless the caller asks for some (WINEDEBUG=err+all).
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts: the checks need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64

if [ "${1:-}" = "--prepare" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init </dev/null
    # wineboot returns before the prefix is written out; wait for its server.
    wineserver="$(command -v wineserver || true)"
    "${wineserver:-/usr/lib/wine/wineserver}" -w
    exit 0
fi

exec "$wine" "$@" </dev/null
