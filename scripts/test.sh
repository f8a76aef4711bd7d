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
windows_deps_pid=""
run_started=$(date +%s)
cleanup() {
    # A run that ends early ends the background Windows library build too.
    if [ -n "$windows_deps_pid" ] && kill -0 "$windows_deps_pid" 2>/dev/null; then
        kill -TERM -- "-$windows_deps_pid" 2>/dev/null || true
    fi
    rm -rf "$run_tmp"
}
trap cleanup EXIT
export TMPDIR=$run_tmp

source scripts/sound-server.sh
start_private_sound_server

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan tsan mingw windows-cross)

# The Windows libraries take the longest to build cold: their build starts first, in the
# background, while the Linux presets build and test; a warm cache answers at once.
if [[ " ${presets[*]} " == *" windows-cross "* ]] && [ -z "${ZELVARO_WINDOWS_PREFIX:-}" ]; then
    # At the lowest priority: the Linux tests, some of them timed, go first. In a process
    # group of its own, which the end of the run can end as a whole.
    setsid bash -c 'status=0
        nice -n 19 scripts/windows-deps.sh >"$1" || status=$?
        date +%s >"$2"
        exit "$status"' bash "$run_tmp/windows-deps.out" "$run_tmp/windows-deps.ready" \
        2> >(sed -u 's/^/[background] /' >&2) &
    windows_deps_pid=$!
fi

# On a machine other than Debian 13 the Windows build, its tests and their Wine run inside
# the Debian 13 root the libraries were built in (scripts/debian13-root.sh).
windows_cross() {
    if scripts/debian13-root.sh needed; then
        scripts/debian13-root.sh run "$@"
    else
        "$@"
    fi
}

for preset in "${presets[@]}"; do
    run=()
    if [ "$preset" = windows-cross ]; then
        if [ -n "$windows_deps_pid" ]; then
            wait "$windows_deps_pid" || {
                echo "=== windows-cross: the Windows libraries could not be built" >&2
                exit 1
            }
            ZELVARO_WINDOWS_PREFIX=$(tail -n 1 "$run_tmp/windows-deps.out")
            export ZELVARO_WINDOWS_PREFIX
            echo "=== windows-cross: Windows libraries in $ZELVARO_WINDOWS_PREFIX" \
                "(ready $(($(cat "$run_tmp/windows-deps.ready") - run_started)) s after the" \
                "run's start, waited for from $(($(date +%s) - run_started)) s)"
            windows_deps_pid=""
        fi
        run=(windows_cross)
    fi
    echo "=== $preset: configure, build, test"
    "${run[@]}" cmake --preset "$preset" >/dev/null
    "${run[@]}" cmake --build --preset "$preset"
    "${run[@]}" ctest --preset "$preset"
done
echo "=== all presets passed: ${presets[*]}"
