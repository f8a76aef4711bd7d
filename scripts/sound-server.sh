# Sourced by the scripts that need an audio output device.
#
# start_private_sound_server: starts a headless PulseAudio server of this run's own, with one
# null sink as its default output (its monitor is the default source), in a fresh folder under
# XDG_RUNTIME_DIR (or TMPDIR, or /tmp), and points this shell and its children at it:
#   PULSE_SERVER       the server's own socket in that folder;
#   ALSA_CONFIG_PATH   an ALSA configuration whose only device is the default one, ALSA's
#                      pulse plugin, which follows PULSE_SERVER: PortAudio cannot reach a
#                      desktop's sound card or PipeWire's ALSA default.
# The server is stopped, by its process id, and the folder removed when the script exits.
# Runs as root and as any other user; parallel runs do not meet. The server writes nothing
# outside its folder. SINK_REWINDS=1 keeps the null sink's rewinds on (the stock setting);
# by default they are off, which keeps a loaded machine closer to real time.
#
# use_desktop_sound_or_private_server: keeps the desktop's own sound where there is one (a
# sound server answering for this user, or a sound card), otherwise starts a private server.

sound_server_dir=""
sound_server_pid=""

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
    local tool
    for tool in pulseaudio pactl; do
        if ! command -v "$tool" >/dev/null; then
            echo "sound-server: '$tool' is missing; the private test server needs the packages" \
                "pulseaudio, pulseaudio-utils and libasound2-plugins (scripts/setup.sh installs" \
                "them where no other sound server is installed)" >&2
            return 1
        fi
    done
    local base=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}
    [ -d "$base" ] && [ -w "$base" ] || base=/tmp
    sound_server_dir=$(mktemp -d "$base/zelvaro-sound.XXXXXX")
    add_exit_trap stop_private_sound_server
    mkdir -m 700 "$sound_server_dir/home" "$sound_server_dir/runtime"
    local socket=$sound_server_dir/native
    local rewinds="norewinds=1"
    [ "${SINK_REWINDS:-0}" = 1 ] && rewinds=""
    cat >"$sound_server_dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$socket auth-anonymous=1 auth-cookie-enabled=0
load-module module-null-sink sink_name=private_out format=float32le rate=44100 channels=2 $rewinds
set-default-sink private_out
set-default-source private_out.monitor
EOF
    cat >"$sound_server_dir/asound.conf" <<EOF
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF
    # A clean environment with private HOME and runtime folders: the server finds no desktop
    # session, no configuration and no bus of the user's. --disable-shm avoids a daemon abort
    # seen while a client exits during a capture of the monitor (PulseAudio issue #824).
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C HOME="$sound_server_dir/home" \
        XDG_RUNTIME_DIR="$sound_server_dir/runtime" \
        XDG_CONFIG_HOME="$sound_server_dir/home/.config" \
        pulseaudio -n -F "$sound_server_dir/server.pa" --daemonize=no --use-pid-file=no \
        --exit-idle-time=-1 --disable-shm=yes --log-target=stderr --log-level=error \
        </dev/null 2>"$sound_server_dir/server.log" &
    sound_server_pid=$!
    export PULSE_SERVER="unix:$socket"
    export ALSA_CONFIG_PATH="$sound_server_dir/asound.conf"
    local i
    for ((i = 0; i < 200; i++)); do
        timeout 5 pactl info </dev/null >/dev/null 2>&1 && {
            echo "sound-server: private server (pid $sound_server_pid) on $PULSE_SERVER" >&2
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
