#!/bin/bash
# Everything needed to test Zelvaro from a fresh clone: installs missing packages, starts
# the headless sound server unless one is running, then builds and runs every test in the
# normal, the address/undefined-behaviour and the thread sanitizer builds.
# Usage: scripts/test.sh [preset ...]   (default: dev asan tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

started_audio=0
stop_audio() { [ "$started_audio" = 1 ] && scripts/virtual-audio.sh stop || true; }
trap stop_audio EXIT
if ! timeout 5 pactl info </dev/null >/dev/null 2>&1; then
    scripts/virtual-audio.sh start
    started_audio=1
fi

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan tsan)
for preset in "${presets[@]}"; do
    echo "=== $preset: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
