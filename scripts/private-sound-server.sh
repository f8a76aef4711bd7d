#!/bin/bash
# Runs a headless sound server of its own in DIR, in the foreground, until it gets TERM.
# Clients reach it through the PulseAudio protocol on DIR/native; its one output is a null
# sink "private_out" (float, 44100 Hz, stereo), the default sink, whose monitor is the
# default source. It reads no configuration, runtime folder or bus of the user's and writes
# nothing outside DIR (log: DIR/server.log). Started again on the same DIR, it answers on
# the same socket, as a desktop's sound server that restarts.
#   scripts/private-sound-server.sh DIR
#   scripts/private-sound-server.sh --ready DIR   succeeds once the server in DIR answers
#                                                 with its sink as the default output
#
# The server is PulseAudio's daemon where it is installed, otherwise PipeWire with its
# PulseAudio server (pipewire, wireplumber and pipewire-pulse, with a private D-Bus session
# bus, which WirePlumber needs). ZELVARO_SOUND_SERVER=pulseaudio or pipewire chooses.
# All of its processes are children of this script, which ends them when it ends; signals
# sent to this script's process group reach all of them (pausing or killing the server).
set -uo pipefail

if [ "${1:-}" = --ready ]; then
    dir=${2:?usage: private-sound-server.sh --ready DIR}
    # Read whole before matching: a match that closed the pipe early would fail pactl.
    info=$(PULSE_SERVER="unix:$dir/native" timeout 2 pactl info </dev/null 2>/dev/null) &&
        grep -qx 'Default Sink: private_out' <<<"$info"
    exit
fi

dir=${1:?usage: private-sound-server.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

kind=${ZELVARO_SOUND_SERVER:-}
if [ -z "$kind" ]; then
    if command -v pulseaudio >/dev/null; then
        kind=pulseaudio
    elif command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null; then
        kind=pipewire
    else
        echo "private-sound-server: neither PulseAudio (pulseaudio) nor PipeWire" \
            "(pipewire, pipewire-pulse, wireplumber) is installed" >&2
        exit 2
    fi
fi

mkdir -p -m 700 "$dir/home" "$dir/runtime"
log=$dir/server.log
socket=$dir/native
# A clean environment with private HOME, configuration and runtime folders: the server
# finds no desktop session and nothing of the user's.
clean_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C HOME="$dir/home"
    XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config"
    XDG_STATE_HOME="$dir/home/state" XDG_DATA_HOME="$dir/home/data")

if [ "$kind" = pulseaudio ]; then
    cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$socket auth-anonymous=1 auth-cookie-enabled=0
load-module module-null-sink sink_name=private_out format=float32le rate=44100 channels=2 norewinds=1
set-default-sink private_out
set-default-source private_out.monitor
EOF
    # --disable-shm avoids a daemon abort seen while a client exits during a capture of the
    # monitor (PulseAudio issue #824).
    exec "${clean_env[@]}" pulseaudio -n -F "$dir/server.pa" --daemonize=no \
        --use-pid-file=no --exit-idle-time=-1 --disable-shm=yes --log-target=stderr \
        --log-level=error </dev/null 2>>"$log"
fi

if [ "$kind" != pipewire ]; then
    echo "private-sound-server: unknown sound server '$kind' (pulseaudio or pipewire)" >&2
    exit 2
fi
for tool in pipewire pipewire-pulse wireplumber dbus-daemon; do
    command -v "$tool" >/dev/null || {
        echo "private-sound-server: '$tool' is missing for the private PipeWire server" >&2
        exit 2
    }
done

config=$dir/config
mkdir -p "$config/pipewire/pipewire.conf.d" "$config/pipewire/pipewire-pulse.conf.d" \
    "$config/wireplumber/main.lua.d" "$config/wireplumber/bluetooth.lua.d" "$dir/home/state"
# The graph runs at the sink's rate, so nothing is resampled on the way to the monitor.
cat >"$config/pipewire/pipewire.conf.d/50-private-sink.conf" <<EOF
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = private_out
          node.description = "Private output"
          media.class = Audio/Sink
          object.linger = true
          audio.format = F32LE
          audio.rate = 44100
          audio.channels = 2
          audio.position = [ FL FR ]
          priority.session = 2000
          priority.driver = 2000
      }
    }
]
EOF
cat >"$config/pipewire/pipewire-pulse.conf.d/50-private-socket.conf" <<EOF
pulse.properties = {
    server.address = [ "unix:$socket" ]
}
EOF
# No hardware, Bluetooth or cameras: the null sink is the only device.
cat >"$config/wireplumber/main.lua.d/90-private.lua" <<EOF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
cat >"$config/wireplumber/bluetooth.lua.d/90-private.lua" <<EOF
bluez_monitor.enabled = false
EOF
# WirePlumber needs a session bus; this one starts no services of the system's.
cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
# A restart after a kill finds the old sockets, which would be taken for the new ones; the
# old PipeWire may still be ending, so its lock is waited for first.
if [ -e "$dir/runtime/pipewire-0.lock" ]; then
    flock -w 10 "$dir/runtime/pipewire-0.lock" true || {
        echo "private-sound-server: an earlier PipeWire in $dir still runs" >&2
        exit 1
    }
fi
rm -f "$dir/bus" "$socket" "$dir/runtime/pipewire-0"

children=()
stop_children() {
    local pid
    for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${children[@]}"; do wait "$pid" 2>/dev/null; done
    children=()
}
trap 'stop_children; exit 0' TERM INT
trap stop_children EXIT

# Each child ends with this script, also when it is killed.
start_child() {
    "${clean_env[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" \
        PIPEWIRE_LOG_SYSTEMD=false setpriv --pdeathsig TERM -- "$@" </dev/null >>"$log" 2>&1 &
    children+=($!)
}
wait_for_socket() {  # wait_for_socket PATH WHAT
    local i
    for ((i = 0; i < 200; i++)); do
        [ -S "$1" ] && return 0
        sleep 0.05
    done
    echo "private-sound-server: $2 did not start; see $log" >&2
    exit 1
}

start_child dbus-daemon --nofork --nopidfile --config-file="$dir/bus.conf"
wait_for_socket "$dir/bus" dbus-daemon
start_child pipewire
wait_for_socket "$dir/runtime/pipewire-0" pipewire
start_child wireplumber
start_child pipewire-pulse
# One of them ending ends the server.
wait -n
echo "private-sound-server: a PipeWire process ended; stopping the server" >>"$log"
exit 1
