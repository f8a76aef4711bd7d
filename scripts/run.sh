#!/bin/bash
# Installs missing packages, builds Zelvaro and starts it. Where no sound server runs
# (a headless machine), starts the project's own so the program has an output device.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release

started_audio=0
stop_audio() { [ "$started_audio" = 1 ] && scripts/virtual-audio.sh stop || true; }
trap stop_audio EXIT
if ! timeout 5 pactl info </dev/null >/dev/null 2>&1 && [ ! -e /dev/snd/pcmC0D0p ]; then
    scripts/virtual-audio.sh start
    started_audio=1
fi
build/release/gui/zelvaro
