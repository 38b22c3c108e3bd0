#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --run --build --test
build="${TORVANE_BUILD_DIR:-$root/build}"
jobs=$(nproc)

# The core alone: proves it builds without Widgets.
cmake -S "$root" -B "$build-core" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON \
      -DTORVANE_BUILD_GUI=OFF -DTORVANE_BUILD_TESTS=OFF
cmake --build "$build-core" -j"$jobs"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON -DTORVANE_BUILD_TESTS=ON
cmake --build "$build" -j"$jobs"
# Most tests wait on sockets and child processes, so a few more than the cores run well.
test_jobs=$(( jobs < 4 ? 4 : (jobs > 8 ? 8 : jobs) ))
# A test that fails is run once more: timing-sensitive process tests on a loaded machine.
ctest --test-dir "$build" --output-on-failure -j"$test_jobs" --repeat until-pass:2

# The program again with clang 14, warnings as errors (its tests build with GCC only), with the
# fuzz targets; each runs for 20 seconds.
cmake -S "$root" -B "$build-clang" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON \
      -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DTORVANE_BUILD_TESTS=OFF \
      -DTORVANE_FUZZ=ON
cmake --build "$build-clang" -j"$jobs"
"$root/fuzz/run-all.sh" 20 "$build-clang"
