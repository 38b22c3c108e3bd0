#!/usr/bin/env bash
# The whole client against curl, hand-over to placed file: one small file, one large file served
# by nginx (when it is installed), a purchase of 100 small files; RUNS alternating pairs each:
#   bench/client/run-client-bench.sh [BUILD_DIR] [RUNS] [LARGE_MIB] [CLIENT] [CASES]
# CLIENT is another build's torvane-downloader to measure instead of this build's (a before and
# after comparison with the same benchmark; its torvane-downloader-app must lie beside it); empty
# for this build's. CASES: a comma-separated choice of small, large, purchase.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench-client}
runs=${2:-5}
large_mib=${3:-1024}
client=${4:-}
cases=${5:-small,large,purchase}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_whole_client >/dev/null
"$root/tests/support/isolated.sh" -- "$build/bench/client/bench_whole_client" "$runs" "$large_mib" "$client" "$cases"
