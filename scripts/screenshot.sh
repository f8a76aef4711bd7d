#!/bin/bash
# Makes docs/zelvaro.png, the README's screenshot, from the real window: builds the program
# and the window grabber (dev preset), starts Zelvaro on a private virtual X server with a
# private headless sound server, and saves the window as the X server shows it. So the
# picture is never older than the code.
#   scripts/screenshot.sh [OUTPUT.png]   (default docs/zelvaro.png)
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m "${1:-docs/zelvaro.png}")

scripts/setup.sh test
cmake --preset dev >/dev/null
cmake --build --preset dev --target zelvaro window_shot

source scripts/sound-server.sh
start_private_sound_server
folder=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-screenshot.XXXXXX")
add_exit_trap "rm -rf '$folder'"
here=$PWD
xvfb-run --auto-servernum --server-args="-noreset -screen 0 1920x1080x24" bash -c '
    cd "$1"
    "$2/build/dev/gui/zelvaro" >/dev/null 2>&1 &
    program=$!
    status=0
    "$2/build/dev/tests/app/window_shot" "$3" || status=$?
    kill "$program"
    wait "$program" 2>/dev/null || true
    exit "$status"' screenshot "$folder" "$here" "$output"
