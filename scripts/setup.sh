#!/bin/bash
# Installs what building, running and testing Zelvaro need on Debian 12, as root.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    portaudio19-dev libsndfile1-dev qt6-base-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    pulseaudio-utils libasound2-plugins
    xvfb xauth x11-utils libx11-dev sox fonts-dejavu-core
    locales
    g++-mingw-w64-x86-64-posix wine64 googletest
)
# The tests' private headless server is PulseAudio's daemon. A machine that has a sound
# server already keeps it: installing pulseaudio would replace PipeWire's PulseAudio server
# and start itself at every login.
sound_servers=(pulseaudio pipewire-pulse pipewire-audio pipewire-alsa jackd1 jackd2)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

has_sound_server=0
for package in "${sound_servers[@]}"; do
    installed "$package" && has_sound_server=1
done
[ "$has_sound_server" = 1 ] || packages+=(pulseaudio)

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "setup: root is needed to install packages (run as root or install them yourself)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
