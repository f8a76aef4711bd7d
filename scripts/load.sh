#!/bin/bash
# Keeps the machine as busy as a developer's machine often is while the tests run: builds
# Zelvaro from scratch in a folder of its own, again and again, with as many compile jobs
# as there are cores, at normal priority. Every 30 s it prints the load average to
# standard error. Ends when killed (or after SECONDS_TO_RUN, default 2 hours) and removes
# its folder.
#   scripts/load.sh [SECONDS_TO_RUN]
set -euo pipefail
cd "$(dirname "$0")/.."

limit=${1:-7200}
work=$(mktemp -d "${TMPDIR:-/tmp}/zelvaro-load.XXXXXX")
reporter=""
build=""
cleanup() {
    # The reporter may be gone already (Ctrl-C reaches it too, a closed output ends it);
    # that must not end the clean-up before the build and the folder are gone.
    if [ -n "$reporter" ]; then kill "$reporter" 2>/dev/null || true; fi
    # The build's whole process group (make, compilers), ended before its folder goes.
    if [ -n "$build" ]; then
        kill -- -"$build" 2>/dev/null || true
        while kill -0 -- -"$build" 2>/dev/null; do sleep 0.1; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' TERM INT

git clone -q . "$work/source"
(
    while sleep 30; do echo "load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2; done
) &
reporter=$!

end=$((SECONDS + limit))
rounds=0
while [ "$SECONDS" -lt "$end" ]; do
    rm -rf "$work/build"
    cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZELVARO_BUILD_BENCH=OFF >/dev/null
    # In a process group of its own, waited for, so that a TERM is acted on at once.
    setsid cmake --build "$work/build" -j "$(nproc)" >/dev/null 2>&1 &
    build=$!
    wait "$build" || true
    build=""
    rounds=$((rounds + 1))
    echo "load: build round $rounds done; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done
