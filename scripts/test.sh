#!/bin/bash
# Everything needed to test Zelvaro from a fresh clone: installs missing packages, starts a
# private headless sound server for this run (the tests never reach the user's own sound),
# then builds and runs every test in the normal, the address/undefined-behaviour and the
# thread sanitizer builds, and the Windows cross build.
# Usage: scripts/test.sh [preset ...]   (default: dev asan tsan mingw; mingw is the Windows
# cross build with MinGW-w64, its tests run under Wine)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# The tests' temporary folders live in one folder of this run, removed at its end, also
# what a test killed by its timeout could not remove itself.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-test-run.XXXXXX")
chmod 711 "$run_tmp"  # tests that save as another user reach their folders through it
trap 'rm -rf "$run_tmp"' EXIT
export TMPDIR=$run_tmp

source scripts/sound-server.sh
start_private_sound_server

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan tsan mingw)
for preset in "${presets[@]}"; do
    echo "=== $preset: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
