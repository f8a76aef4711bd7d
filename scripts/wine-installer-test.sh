#!/bin/bash
# The Windows installer as a user meets it, under Wine on the X display in DISPLAY (Xvfb), in
# a fresh Wine prefix: a silent install puts the program into Program Files with a Start
# menu entry and an uninstall entry. The Start menu entry starts the program in the user's
# Documents folder (read from the .lnk), never in Program Files, which Windows does not let
# a standard user write to (Wine does); started from that entry the installed zelvaro.exe
# shows its window (every DLL found beside it) and Speichern writes the patient's two files
# into Documents. The uninstaller removes the folder, the Start menu entry, the uninstall
# entry and every registry key of ours, and leaves the patient's files where they are.
# Usage: scripts/wine-installer-test.sh INSTALLER.exe
set -euo pipefail

installer=$(readlink -f "$1")
[ -f "$installer" ] || { echo "wine-installer-test: no installer $1" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "wine-installer-test: no DISPLAY" >&2; exit 2; }

test_name=wine-installer-test
source "$(dirname "$0")/wine-test-common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-wine-installer.XXXXXX")
# Wine 10 aborts at its start ("free(): invalid pointer") wherever TMPDIR is set.
unset TMPDIR
export WINEPREFIX=$work/prefix
# Wine links the user's Documents to the Unix home's; a home of its own keeps the user's out.
export HOME=$work/home
mkdir -p "$HOME"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program needs an audio device to start: the run's sound server (PULSE_SERVER).
fresh_wine_prefix pulse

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

# Where the Start menu entry starts the program: its working folder, as Explorer expands it.
link_folder=$(lnkinfo "$start_menu/Zelvaro.lnk" 2>/dev/null |
    sed -n 's/^[[:space:]]*Working directory[[:space:]]*:[[:space:]]*//p' | head -n 1)
link_folder=${link_folder//\\\\/\\}  # lnkinfo shows each backslash doubled
echo "wine-installer-test: the Start menu entry's working folder: $link_folder"
check "the Start menu entry starts in the user's Documents folder" \
    test "$link_folder" = '%USERPROFILE%\Documents'
profile=$("$wine" cmd /c echo %USERPROFILE% </dev/null 2>/dev/null | tr -d '\r')
documents=$("$wine" winepath -u "${profile}\\Documents" </dev/null 2>/dev/null)
start_folder=$("$wine" winepath -u "${link_folder//%USERPROFILE%/$profile}" </dev/null 2>/dev/null)
check "which is there, and is not the installation folder" \
    test -d "$start_folder" -a "$(readlink -f "$start_folder")" != "$(readlink -f "$installed")"

# Started as the Start menu starts it: in the entry's working folder.
cd "$start_folder" || { echo "wine-installer-test: FAILED: no folder $start_folder" >&2; exit 1; }
"$wine" 'C:\Program Files\Zelvaro\zelvaro.exe' </dev/null >"$work/stdout" 2>"$work/stderr" &
program_pid=$!
window=$(zelvaro_window "$program_pid")
check "the installed program shows its window" test -n "$window"
if [ -n "$window" ]; then
    sleep 2  # let it lay out and paint
    # A first click gives the window the keyboard; the focus is in the last name.
    xdotool mousemove --window "$window" 4 200 click 1 2>/dev/null || true
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    sleep 0.5
    xdotool type --delay 30 "Muster"
    xdotool key --delay 30 Tab
    xdotool type --delay 30 "Erika"
    xdotool key --delay 30 Tab Tab space  # Kommentar, Speichern
    for _ in $(seq 100); do
        grep -q "Speichern beendet." "$work/stdout" && break
        sleep 0.1
    done
    check "Speichern writes both files into Documents" \
        test -f "$documents/TinnitusDaten.csv" -a -f "$documents/MeinTinnitus.wav"
    check "and nothing into the installation folder" \
        test ! -e "$installed/TinnitusDaten.csv" -a ! -e "$installed/MeinTinnitus.wav"
    xdotool key alt+F4
fi
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$program_pid" 2>/dev/null || true
program_pid=""
cd "$work"
"$wineserver" -w

timeout 120 "$wine" 'C:\Program Files\Zelvaro\Uninstall.exe' /S </dev/null
timeout 120 "$wineserver" -w
check "the uninstaller removes the program's folder" test ! -e "$installed"
check "and its Start menu entry" test ! -e "$start_menu"
check "and its uninstall entry" \
    bash -c "! '$wine' reg query '$uninstall_key' </dev/null >/dev/null 2>&1"
check "the patient's files are left alone" \
    test -f "$documents/TinnitusDaten.csv" -a -f "$documents/MeinTinnitus.wav"
for key in 'HKLM\Software\Zelvaro' 'HKCU\Software\Zelvaro'; do
    check "no registry key $key is left" \
        bash -c "! '$wine' reg query '$key' </dev/null >/dev/null 2>&1"
done

if [ "$failures" -gt 0 ]; then
    echo "wine-installer-test: the program's standard error:" >&2
    cat "$work/stderr" >&2
    exit 1
fi
echo "wine-installer-test: all checks passed"
