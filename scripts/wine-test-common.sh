# Sourced by the Windows program tests: Wine's tools, a fresh prefix, checks that count
# their failures, and the program's window. The caller sets test_name and WINEPREFIX.

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

failures=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "$test_name: ok: $what"
    else
        echo "$test_name: FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

# Sets the prefix up, which takes seconds; "pulse" makes PulseAudio Wine's audio driver.
fresh_wine_prefix() {  # fresh_wine_prefix [pulse]
    local started=$SECONDS
    timeout 180 "$wine" wineboot --init </dev/null >/dev/null 2>&1
    if [ "${1:-}" = pulse ]; then
        "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f </dev/null >/dev/null 2>&1
    fi
    "$wineserver" -w
    echo "$test_name: fresh Wine prefix after $((SECONDS - started)) s"
}

# The id of the program's visible main window, once it shows (at most 30 s); nothing when
# the program ended first or no window came.
zelvaro_window() {  # zelvaro_window PID
    local window
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^Zelvaro$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && { echo "$window"; return 0; }
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
}
