# Sourced by the scripts that need an audio output device: starts the project's headless
# sound server unless one already answers, and stops what it started when the script ends.
started_sound_server=0
stop_sound_server() { [ "$started_sound_server" = 1 ] && scripts/virtual-audio.sh stop || true; }
ensure_sound_server() {
    trap stop_sound_server EXIT
    if ! timeout 5 pactl info </dev/null >/dev/null 2>&1; then
        scripts/virtual-audio.sh start
        started_sound_server=1
    fi
}
