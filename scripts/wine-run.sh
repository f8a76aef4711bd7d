#!/bin/bash
# Runs a Windows program under wine64 with no display and no questions, in a fresh Wine
# prefix of its own that is removed afterwards, its sound going to the PulseAudio server
# in PULSE_SERVER. The program's exit code is the script's.
#   ZELVARO_WINE_DLL_DIRS    folders (Unix paths, colon-separated) the program's DLLs are in
#   ZELVARO_WINE_PLUGIN_DIR  the Qt plugin folder
#   ZELVARO_WINE_DISPLAY     "keep": the program may use the X display in DISPLAY
#   ZELVARO_WINE_FILE_LIMIT  the program (not the prefix's set-up) may write no file larger
#                            than this many 512-byte blocks (ulimit -f)
#   ZELVARO_WINE_DPI         the display's dots per inch, as Windows' scale setting gives
#                            them (120 for 125 %, 144 for 150 %); Wine passes no QT_ variable
#                            on, so QT_SCALE_FACTOR cannot do this
# Usage: scripts/wine-run.sh program.exe [argument ...]
set -euo pipefail

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-wine.XXXXXX")
# Wine 10 aborts at its start ("free(): invalid pointer") wherever TMPDIR is set.
unset TMPDIR
export WINEPREFIX
# No debug output, no offer to install Mono or Gecko, no menu entries, no window.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# A window program under test keeps the X display it was given (ZELVARO_WINE_DISPLAY=keep).
[ "${ZELVARO_WINE_DISPLAY:-}" = keep ] || unset DISPLAY WAYLAND_DISPLAY
# Wine's drive Z: is the Unix root.
windows_path() { local path=$1; echo "Z:${path//\//\\}"; }
if [ -n "${ZELVARO_WINE_DLL_DIRS:-}" ]; then
    IFS=: read -ra dll_dirs <<<"$ZELVARO_WINE_DLL_DIRS"
    WINEPATH=""
    for dir in "${dll_dirs[@]}"; do WINEPATH+="${WINEPATH:+;}$(windows_path "$dir")"; done
    export WINEPATH
fi
if [ -n "${ZELVARO_WINE_PLUGIN_DIR:-}" ]; then
    QT_PLUGIN_PATH=$(windows_path "$ZELVARO_WINE_PLUGIN_DIR")
    export QT_PLUGIN_PATH
fi
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# The first start sets the prefix up, which takes seconds; bounded, in case it hangs.
started=$SECONDS
if ! timeout 180 "$wine" wineboot --init </dev/null >/dev/null 2>&1; then
    echo "wine-run: setting up the Wine prefix failed or took over 180 s" >&2
    exit 1
fi
# Wine's PulseAudio driver, never its ALSA fallback.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f </dev/null >/dev/null 2>&1
if [ -n "${ZELVARO_WINE_DPI:-}" ]; then
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$ZELVARO_WINE_DPI" /f </dev/null >/dev/null 2>&1
fi
"$wineserver" -w
echo "wine-run: Wine prefix ready after $((SECONDS - started)) s"

if [ -n "${ZELVARO_WINE_FILE_LIMIT:-}" ]; then
    ulimit -f "$ZELVARO_WINE_FILE_LIMIT"
    trap '' XFSZ  # a write beyond it fails, as on a full disk, instead of ending the program
fi
"$wine" "$@" </dev/null
