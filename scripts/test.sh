#!/bin/bash
# Everything needed to test Zelvaro from a fresh clone: installs missing packages, starts a
# private headless sound server for this run (the tests never reach the user's own sound),
# then builds and runs every test in the normal, the address/undefined-behaviour and the
# thread sanitizer builds, and the Windows cross build.
# Usage: scripts/test.sh [preset ...]   (default: dev asan tsan mingw windows-cross; mingw
# builds the file writers for Windows with MinGW-w64, windows-cross the whole program, its
# tests and its ZIP against the Windows libraries of scripts/windows-deps.sh; both run
# their tests under Wine)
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
[ ${#presets[@]} -gt 0 ] || presets=(dev asan tsan mingw windows-cross)
for preset in "${presets[@]}"; do
    if [ "$preset" = windows-cross ] && [ -z "${ZELVARO_WINDOWS_PREFIX:-}" ]; then
        # Built once into a cache outside the clone; a warm cache answers at once.
        started=$SECONDS
        ZELVARO_WINDOWS_PREFIX=$(scripts/windows-deps.sh | tail -n 1)
        export ZELVARO_WINDOWS_PREFIX
        echo "=== windows-cross: Windows libraries in $ZELVARO_WINDOWS_PREFIX ($((SECONDS - started)) s)"
    fi
    echo "=== $preset: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
echo "=== all presets passed: ${presets[*]}"
