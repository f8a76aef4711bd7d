#!/bin/bash
# Installs missing packages, builds Zelvaro and starts it. It plays on the desktop's own
# sound; only a machine without a sound server or sound card gets a private headless one,
# so the program has an output device. Without a display it runs on a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh run
cmake --preset release >/dev/null
cmake --build --preset release

source scripts/sound-server.sh
use_desktop_sound_or_private_server

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display; starting Zelvaro on a virtual X server (Xvfb)" >&2
    xvfb-run --auto-servernum --server-args="-noreset -screen 0 1920x1080x24" build/release/gui/zelvaro
else
    build/release/gui/zelvaro
fi
