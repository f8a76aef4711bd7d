#!/bin/bash
# Builds the optimised benchmarks and runs them against the headless sound server.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench

started_audio=0
stop_audio() { [ "$started_audio" = 1 ] && scripts/virtual-audio.sh stop || true; }
trap stop_audio EXIT
if ! timeout 5 pactl info </dev/null >/dev/null 2>&1; then
    scripts/virtual-audio.sh start
    started_audio=1
fi
# The start-up benchmark needs an X server: a private Xvfb for the whole run.
xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" bash -c '
    for program in build/bench/bench/*_bench; do
        "$program" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@" || exit 1
    done' bench "$@"
