# Sourced by the scripts that need an audio output device.
#
# start_private_sound_server: starts a headless sound server of this run's own
# (private-sound-server.sh: PulseAudio, or PipeWire where PulseAudio is not installed), with
# one null sink as its default output (its monitor is the default source), in a fresh folder
# under XDG_RUNTIME_DIR (or TMPDIR, or /tmp), and points this shell and its children at it:
#   PULSE_SERVER       the server's own socket in that folder;
#   ALSA_CONFIG_PATH   an ALSA configuration whose only device is the default one, ALSA's
#                      pulse plugin, which follows PULSE_SERVER: PortAudio cannot reach a
#                      desktop's sound card or PipeWire's ALSA default.
# The server is stopped, by its process id, and the folder removed when the script exits.
# Runs as root and as any other user; parallel runs do not meet. The server writes nothing
# outside its folder.
#
# use_desktop_sound_or_private_server: keeps the desktop's own sound where there is one (a
# sound server answering for this user, or a sound card), otherwise starts a private server.

sound_server_dir=""
sound_server_pid=""
sound_server_script=$(dirname "${BASH_SOURCE[0]}")/private-sound-server.sh

# Runs `command` at exit after whatever exit trap the caller has set, never instead of it.
add_exit_trap() {
    local command=$1
    local previous=""
    local current
    current=$(trap -p EXIT)
    if [ -n "$current" ]; then
        eval "set -- $current"  # trap -- 'command' EXIT
        previous=$3
    fi
    # shellcheck disable=SC2064
    trap "$command${previous:+; $previous}" EXIT
}

stop_private_sound_server() {
    if [ -n "$sound_server_pid" ]; then
        kill -TERM "$sound_server_pid" 2>/dev/null || true
        wait "$sound_server_pid" 2>/dev/null || true
        sound_server_pid=""
    fi
    if [ -n "$sound_server_dir" ]; then
        rm -rf "$sound_server_dir"
        sound_server_dir=""
    fi
}

start_private_sound_server() {
    if ! command -v pactl >/dev/null; then
        echo "sound-server: 'pactl' is missing; the private test server needs the packages" \
            "pulseaudio-utils and libasound2-plugins, and pulseaudio (or pipewire," \
            "pipewire-pulse and wireplumber); scripts/setup.sh installs them" >&2
        return 1
    fi
    local base=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}
    [ -d "$base" ] && [ -w "$base" ] || base=/tmp
    sound_server_dir=$(mktemp -d "$base/zelvaro-sound.XXXXXX")
    add_exit_trap stop_private_sound_server
    bash "$sound_server_script" "$sound_server_dir" </dev/null 2>>"$sound_server_dir/server.log" &
    sound_server_pid=$!
    cat >"$sound_server_dir/asound.conf" <<EOF
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF
    export PULSE_SERVER="unix:$sound_server_dir/native"
    export ALSA_CONFIG_PATH="$sound_server_dir/asound.conf"
    local i
    for ((i = 0; i < 400; i++)); do
        bash "$sound_server_script" --ready "$sound_server_dir" && {
            echo "sound-server: private server (pid $sound_server_pid) on $PULSE_SERVER:" \
                "$(pactl info | sed -n 's/^Server Name: //p')" >&2
            return 0
        }
        kill -0 "$sound_server_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "sound-server: the private server did not start:" >&2
    cat "$sound_server_dir/server.log" >&2
    stop_private_sound_server
    return 1
}

use_desktop_sound_or_private_server() {
    if timeout 5 pactl info </dev/null >/dev/null 2>&1 || compgen -G "/dev/snd/pcmC*p" >/dev/null; then
        return 0
    fi
    echo "sound-server: no sound server and no sound card; using a private headless one" >&2
    start_private_sound_server
}
