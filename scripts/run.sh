#!/bin/bash
# Installs missing packages, builds Zelvaro and starts it. On a machine without a sound
# card or sound server it starts the project's own headless one, so the program has an
# output device; without a display it runs on a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release

source scripts/sound-server.sh
# A machine with a sound card keeps its own output; the headless server is for those without.
compgen -G "/dev/snd/pcmC*p" >/dev/null || ensure_sound_server

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display; starting Zelvaro on a virtual X server (Xvfb)" >&2
    xvfb-run --auto-servernum --server-args="-noreset -screen 0 1920x1080x24" build/release/gui/zelvaro
else
    build/release/gui/zelvaro
fi
