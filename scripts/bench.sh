#!/bin/bash
# Builds the optimised benchmarks and runs them against a private headless sound server.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench

source scripts/sound-server.sh
start_private_sound_server
# The start-up benchmark needs an X server: a private Xvfb for the whole run.
xvfb-run --auto-servernum --server-args="-noreset -screen 0 1920x1080x24" bash -c '
    for program in build/bench/bench/*_bench; do
        "$program" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@" || exit 1
    done' bench "$@"
