#!/usr/bin/env bash
# The whole client against curl, hand-over to placed file, one small and one large file:
#   bench/client/run-client-bench.sh [BUILD_DIR] [RUNS] [LARGE_MIB] [CLIENT]
# CLIENT is another build's torvane-downloader to measure instead of this build's (a before and
# after comparison with the same benchmark).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench-client}
runs=${2:-5}
large_mib=${3:-1024}
client=${4:-}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_whole_client >/dev/null
"$root/tests/support/isolated.sh" -- "$build/bench/client/bench_whole_client" "$runs" "$large_mib" $client
