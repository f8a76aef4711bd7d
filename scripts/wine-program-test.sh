#!/bin/bash
# The Windows program as a user meets it, under Wine on the X display in DISPLAY (Xvfb) and
# a sound server of this script's own: started from FOLDER, or from the ZIP unpacked into a
# fresh folder (zelvaro.exe with its DLLs beside it, nothing from a build tree), in a fresh
# Wine prefix whose audio driver is PulseAudio.
# Checks from outside: the window shows, keys set the left ear to 2 kHz at 40 %, PLAY plays
# that tone (captured from the server's monitor: frequency and level), STOP silences it,
# Speichern writes TinnitusDaten.csv (Windows-1252, CR LF) and a 529244-byte
# MeinTinnitus.wav, the trace lines reach standard output, and nothing else is left beside
# the patient's files. Then the sound server dies while the program plays: the program says
# so on standard error within two seconds, and when the server is back, plays again by
# itself and says so.
# Usage: scripts/wine-program-test.sh FOLDER|ZIP
set -euo pipefail

folder=$(readlink -f "$1")
sound_server_script=$(readlink -f "$(dirname "$0")/private-sound-server.sh")
[ -n "${DISPLAY:-}" ] || { echo "wine-program-test: no DISPLAY" >&2; exit 2; }

test_name=wine-program-test
source "$(dirname "$0")/wine-test-common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-wine-program.XXXXXX")
# Wine 10 aborts at its start ("free(): invalid pointer") wherever TMPDIR is set.
unset TMPDIR
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
program_pid=""
capture_pid=""
server_pid=""
cleanup() {
    [ -n "$capture_pid" ] && kill "$capture_pid" 2>/dev/null
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The sound server (PulseAudio or PipeWire), on a socket of this run that stays the same
# when it is started again; in a process group of its own, which a kill ends as a whole.
export PULSE_SERVER=unix:$work/server/native
start_server() {
    setsid bash "$sound_server_script" "$work/server" </dev/null \
        2>>"$work/server.log" &
    server_pid=$!
    for _ in $(seq 200); do
        bash "$sound_server_script" --ready "$work/server" && return 0
        sleep 0.05
    done
    echo "wine-program-test: the sound server does not start" >&2
    cat "$work/server.log" "$work/server/server.log" >&2 2>/dev/null || true
    exit 2
}
start_server

if [ -f "$folder" ]; then
    unzip -q "$folder" -d "$work/unpacked"
    folder=$(dirname "$(find "$work/unpacked" -name zelvaro.exe | head -n 1)")
fi
[ -f "$folder/zelvaro.exe" ] || { echo "wine-program-test: no zelvaro.exe in $1" >&2; exit 2; }

# Waits until FILE has a line matching PATTERN, for at most SECONDS.
wait_for_line() {  # wait_for_line PATTERN FILE SECONDS
    for _ in $(seq $(($3 * 10))); do
        grep -q "$1" "$2" && return 0
        sleep 0.1
    done
    return 1
}

fresh_wine_prefix pulse

mkdir "$work/patient"
cd "$work/patient"
"$wine" "$folder/zelvaro.exe" </dev/null >"$work/stdout" 2>"$work/stderr" &
program_pid=$!

window=$(zelvaro_window "$program_pid")
if [ -z "$window" ]; then
    echo "wine-program-test: FAILED: no window; standard error:" >&2
    cat "$work/stderr" >&2
    exit 1
fi
sleep 2  # let it lay out and paint
# No window manager here: a click into the window (on a frame's background, away from any
# control) gives it the keyboard, as a user's first click would; the focus stays in the
# last name, where the program put it.
xdotool mousemove --window "$window" 4 200 click 1 2>/dev/null || true
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
if [ -n "${ZELVARO_SCREENSHOT:-}" ]; then
    xwd -root -silent | convert xwd:- "$ZELVARO_SCREENSHOT"
fi
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "wine-program-test: window ${WIDTH}x${HEIGHT}"
check "the window has its size" test "$WIDTH" -ge 800 -a "$HEIGHT" -ge 500

keys() { xdotool key --delay 30 "$@"; sleep 0.3; }
# The focus starts in the last name; the reading order leads from there.
xdotool type --delay 30 "Muster"
keys Tab
xdotool type --delay 30 "Erika"
keys $(printf 'shift+Tab %.0s' $(seq 15))  # back to the left ear's volume
keys $(printf 'Right %.0s' $(seq 40))       # 40 %
keys Tab Right Right                        # frequency 2 kHz
keys $(printf 'Tab %.0s' $(seq 11))         # PLAY
check "the keys set the left ear (trace lines)" \
    grep -Eq "Links Frequenz = +2000.0 +Hz" "$work/stdout"

capture() {  # capture FILE SECONDS
    parec --device=@DEFAULT_MONITOR@ --raw --format=float32le --rate=44100 --channels=2 \
        --latency-msec=20 >"$1" &
    capture_pid=$!
    sleep "$2"
    kill "$capture_pid"
    wait "$capture_pid" 2>/dev/null || true
    capture_pid=""
}
# Statistics of one channel of a capture, the first and last 0.3 s left out: fades.
channel_stat() {  # channel_stat FILE CHANNEL NAME
    sox -t raw -r 44100 -e floating-point -b 32 -c 2 "$1" -n remix "$2" trim 0.3 -0.3 stat 2>&1 |
        awk -v name="$3" -F: '$1 ~ name { gsub(/ /, "", $2); print $2 }'
}
within() { awk -v value="$1" -v low="$2" -v high="$3" 'BEGIN { exit !(value >= low && value <= high) }'; }

keys space  # PLAY
sleep 0.5
capture "$work/playing.f32" 2
left_rms=$(channel_stat "$work/playing.f32" 1 "RMS +amplitude")
left_frequency=$(channel_stat "$work/playing.f32" 1 "Rough +frequency")
right_peak=$(channel_stat "$work/playing.f32" 2 "Maximum +amplitude")
echo "wine-program-test: left RMS $left_rms (0.4 peak is 0.283), rough frequency $left_frequency Hz, right peak $right_peak"
check "PLAY plays 2 kHz on the left" within "${left_frequency:-0}" 1950 2050
check "at 40 %" within "${left_rms:-0}" 0.27 0.295
check "and nothing on the right" within "${right_peak:-1}" 0 0.0001

keys Tab space  # STOP
sleep 1
capture "$work/stopped.f32" 1
stopped_peak=$(channel_stat "$work/stopped.f32" 1 "Maximum +amplitude")
check "STOP silences it" within "${stopped_peak:-1}" 0 0.0001

keys Tab Tab Tab Tab space  # Nachname, Vorname, Kommentar, Speichern
wait_for_line "Speichern beendet." "$work/stdout" 10 || true  # checked below
check "the save ended (trace lines)" grep -q "Speichern beendet." "$work/stdout"
check "MeinTinnitus.wav has 529244 bytes" test "$(stat -c %s MeinTinnitus.wav 2>/dev/null)" = 529244
check "TinnitusDaten.csv ends its lines with CR LF" \
    bash -c '[ "$(grep -c $'"'"'\r$'"'"' TinnitusDaten.csv)" = "$(wc -l <TinnitusDaten.csv)" ] && [ "$(wc -l <TinnitusDaten.csv)" -gt 10 ]'
check "TinnitusDaten.csv holds the names" grep -q "Muster" TinnitusDaten.csv
check "TinnitusDaten.csv is Windows-1252 (ä as one byte E4)" \
    bash -c 'LC_ALL=C grep -q $'"'"'\xe4'"'"' TinnitusDaten.csv && ! LC_ALL=C grep -q $'"'"'\xc3\xa4'"'"' TinnitusDaten.csv'
check "nothing else beside the patient's files" \
    test "$(ls -A | sort | tr '\n' ' ')" = "MeinTinnitus.wav TinnitusDaten.csv "

# The sound server dies while the program plays, and comes back.
keys $(printf 'shift+Tab %.0s' $(seq 5)) space  # from Speichern back to PLAY
sleep 1.5
kill -9 -- -"$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
lost=$SECONDS
wait_for_line "^Audioausgabe unterbrochen: " "$work/stderr" 5 || true  # checked below
check "a server gone while playing is said on standard error (after $((SECONDS - lost)) s)" \
    grep -q "^Audioausgabe unterbrochen: " "$work/stderr"
start_server
back=$SECONDS
wait_for_line "^Audioausgabe läuft wieder" "$work/stderr" 8 || true  # checked below
check "the sound comes back by itself with the server (after $((SECONDS - back)) s)" \
    grep -q "^Audioausgabe läuft wieder" "$work/stderr"
# A take may still catch the fade-in on a busy machine, where the new stream reaches the
# server's monitor later: up to three takes.
for take in 1 2 3; do
    sleep 0.5
    capture "$work/back.f32" 1.5
    back_rms=$(channel_stat "$work/back.f32" 1 "RMS +amplitude")
    echo "wine-program-test: left RMS after the server's return $back_rms (take $take)"
    within "${back_rms:-0}" 0.27 0.295 && break
done
check "the tone is heard again" within "${back_rms:-0}" 0.27 0.295

xdotool key alt+F4  # Wine closes the active window on Alt+F4, as Windows does
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
check "closing the window ends the program" bash -c "! kill -0 $program_pid 2>/dev/null"
program_pid=""
check "trace lines on standard output" grep -q "button play pressed" "$work/stdout"

if [ "$failures" -gt 0 ]; then
    echo "wine-program-test: standard output:" >&2
    cat "$work/stdout" >&2
    echo "wine-program-test: standard error:" >&2
    cat "$work/stderr" >&2
    exit 1
fi
echo "wine-program-test: all checks passed"
