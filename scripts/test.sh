#!/bin/bash
# Everything needed to test Zelvaro from a fresh clone: installs missing packages, starts
# the headless sound server unless one is running, then builds and runs every test in the
# normal, the address/undefined-behaviour and the thread sanitizer builds.
# Usage: scripts/test.sh [preset ...]   (default: dev asan tsan mingw; mingw is the Windows
# cross build with MinGW-w64, its tests run under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

source scripts/sound-server.sh
ensure_sound_server

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan tsan mingw)
for preset in "${presets[@]}"; do
    echo "=== $preset: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
