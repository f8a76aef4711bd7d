#!/bin/bash
# The Windows installer as a user meets it, under Wine on the X display in DISPLAY (Xvfb), in
# a fresh Wine prefix: a silent install puts the program into Program Files with a Start
# menu entry and an uninstall entry; the installed zelvaro.exe starts from there and shows its
# window (every DLL found beside it); the uninstaller removes the folder, the Start menu
# entry and the uninstall entry again.
# Usage: scripts/wine-installer-test.sh INSTALLER.exe
set -euo pipefail

installer=$(readlink -f "$1")
[ -f "$installer" ] || { echo "wine-installer-test: no installer $1" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "wine-installer-test: no DISPLAY" >&2; exit 2; }

test_name=wine-installer-test
source "$(dirname "$0")/wine-test-common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-wine-installer.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM PULSE_SERVER
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fresh_wine_prefix

installed="$WINEPREFIX/drive_c/Program Files/Zelvaro"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelvaro"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvaro'

# /S: silent, as an administrator's software distribution runs it. The installer and the
# uninstaller start helpers of their own: wait for the whole prefix to go quiet.
timeout 120 "$wine" "$installer" /S </dev/null
timeout 120 "$wineserver" -w
check "the program is installed into Program Files (not the 32-bit folder)" \
    test -f "$installed/zelvaro.exe" -a ! -e "$WINEPREFIX/drive_c/Program Files (x86)/Zelvaro"
check "its DLLs and Qt's platform plugin beside it" \
    test -f "$installed/Qt6Widgets.dll" -a -f "$installed/libportaudio.dll" \
    -a -f "$installed/libsndfile-1.dll" -a -f "$installed/platforms/qwindows.dll"
check "a Start menu entry that starts zelvaro.exe" \
    grep -aq "zelvaro.exe" "$start_menu/Zelvaro.lnk"
check "an uninstall entry in the 64-bit registry" \
    bash -c "'$wine' reg query '$uninstall_key' /v UninstallString </dev/null 2>/dev/null | grep -q 'Uninstall.exe'"

mkdir "$work/patient"
cd "$work/patient"
"$wine" 'C:\Program Files\Zelvaro\zelvaro.exe' </dev/null >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
window=$(zelvaro_window "$program_pid")
check "the installed program shows its window" test -n "$window"
if [ -n "$window" ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key alt+F4
fi
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$program_pid" 2>/dev/null || true
program_pid=""
"$wineserver" -w

timeout 120 "$wine" 'C:\Program Files\Zelvaro\Uninstall.exe' /S </dev/null
timeout 120 "$wineserver" -w
check "the uninstaller removes the program's folder" test ! -e "$installed"
check "and its Start menu entry" test ! -e "$start_menu"
check "and its uninstall entry" \
    bash -c "! '$wine' reg query '$uninstall_key' </dev/null >/dev/null 2>&1"
check "the patient's folder is left alone" test -d "$work/patient"

if [ "$failures" -gt 0 ]; then
    echo "wine-installer-test: the program's standard error:" >&2
    cat "$work/stderr" >&2
    exit 1
fi
echo "wine-installer-test: all checks passed"
