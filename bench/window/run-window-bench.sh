#!/usr/bin/env bash
# The window benchmarks, each in a fresh temporary home:
#   bench/window/run-window-bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench-window}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_window_progress bench_window_intake bench_window_purchase bench_window_phases \
  bench_window_intake_service >/dev/null
isolated="$root/tests/support/isolated.sh"
"$isolated" -- "$build/bench/window/bench_window_progress"
echo
"$isolated" -- "$build/bench/window/bench_window_intake"
echo
"$isolated" -- "$build/bench/window/bench_window_purchase"
echo
"$isolated" -- "$build/bench/window/bench_window_phases"
echo
"$isolated" -- "$build/bench/window/bench_window_intake_service"
