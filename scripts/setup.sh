#!/bin/bash
# Installs what Zelvaro needs on Debian 12 or 13, as root. Does nothing when everything is
# already there. On Debian 12 the tests' set-up also makes the Windows build's Debian 13 root
# (scripts/debian13-root.sh).
#   scripts/setup.sh run    building and starting the program (scripts/run.sh)
#   scripts/setup.sh test   also the tests, benchmarks, packaging and the Windows cross
#                           build with Wine (scripts/test.sh; the default)
set -euo pipefail
cd "$(dirname "$0")/.."

purpose=${1:-test}
packages=(
    build-essential cmake pkg-config
    portaudio19-dev libsndfile1-dev qt6-base-dev
    qt6-translations-l10n  # Qt's own dialogs and menus in German
    pulseaudio-utils libasound2-plugins
    xvfb xauth
)
if [ "$purpose" = test ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev googletest
        x11-utils libx11-dev sox fonts-dejavu-core locales file
        lintian appstream desktop-file-utils man-db
        at-spi2-core gir1.2-atspi-2.0 python3-gi dbus-daemon orca
        g++-mingw-w64-x86-64-posix wine64 xdotool unzip nsis
        libreoffice-calc-nogui  # the data file as Calc reads it
        # the pair on real file systems: XFS, btrfs, and FAT32 and exFAT as on a USB stick
        xfsprogs btrfs-progs dosfstools exfatprogs fusefat exfat-fuse fuse3
    )
    if scripts/debian13-root.sh needed; then
        # The Windows build's Debian 13 root, made below
        packages+=(mmdebstrap)
    else
        # what scripts/windows-deps.sh builds the Windows libraries with, and the installer
        # test reads shortcuts with, so that an ordinary user whose packages root installed
        # can run them
        packages+=(ninja-build dpkg-dev patch xz-utils perl qt6-base-dev-tools
            liblnk-utils)
    fi
fi
# The tests' private headless server is PulseAudio's daemon, or where PipeWire's PulseAudio
# server is the machine's sound server, a private PipeWire. A machine that has a sound server
# already keeps it: installing pulseaudio would replace PipeWire's PulseAudio server and
# start itself at every login.
sound_servers=(pulseaudio pipewire-pulse pipewire-audio pipewire-alsa jackd1 jackd2)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

has_sound_server=0
for package in "${sound_servers[@]}"; do
    installed "$package" && has_sound_server=1
done
if [ "$has_sound_server" = 0 ]; then
    packages+=(pulseaudio)
elif [ "$purpose" = test ] && ! installed pulseaudio; then
    if installed pipewire-pulse; then
        packages+=(pipewire wireplumber)  # a PipeWire desktop's own session manager
    else
        # Say so before the long installation rather than after it.
        echo "setup: the tests start a private PulseAudio or PipeWire server, but this" \
            "machine's sound server is another one (JACK, or PipeWire without its PulseAudio" \
            "server). Install pipewire-pulse or pulseaudio if that is acceptable here, or" \
            "run the tests on a machine without a desktop sound server; scripts/run.sh" \
            "works as it is." >&2
        exit 1
    fi
fi

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: root is needed to install packages (run as root or install them yourself)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# Made by root; any user builds in it afterwards.
if [ "$purpose" = test ] && scripts/debian13-root.sh needed && [ "$(id -u)" -eq 0 ]; then
    scripts/debian13-root.sh create
fi
