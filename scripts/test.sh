#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test: once plainly, once
# under the address and undefined-behaviour sanitizers, and the transfer tests under the thread
# sanitizer. Each pass builds only what it runs and prints its time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --run --build --test
build="${TORVANE_BUILD_DIR:-$root/build}"
jobs=$(nproc)
# Most tests wait on sockets and child processes, so a few more than the cores run well.
test_jobs=$(( jobs < 4 ? 4 : (jobs > 8 ? 8 : jobs) ))
configure() {
  cmake -S "$root" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON \
        -DTORVANE_COMPACT_BUILD=ON "$@"
}
# With TORVANE_DROP_BUILDS=1 (CI sets it) a pass's build tree is removed once the pass has run:
# the four trees never share the disk, and the tests of the next pass keep that room.
drop_build() {
  if [ "${TORVANE_DROP_BUILDS:-0}" = 1 ]; then rm -rf "$1"; fi
}
# Free space is printed before each pass: a test that fails for a full disk then says so.
disk_report() {
  df -h --output=avail,target "$root" "${TMPDIR:-/tmp}" 2>/dev/null | tail -n +2 |
    sed 's/^ */test.sh: free: /'
}
# Every pass runs even when an earlier one failed, so one run shows every failing pass. A pass
# chains its steps with && (set -e does not act inside a function whose status is tested).
failed=()
timed() {
  local name=$1 start=$SECONDS result=passed
  shift
  disk_report
  "$@" || { result=FAILED; failed+=("$name"); }
  echo "test.sh: pass '$name' $result in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"
}

plain_pass() {
  configure -B "$build" -DTORVANE_BUILD_TESTS=ON &&
  cmake --build "$build" -j"$jobs" &&
  ctest --test-dir "$build" --output-on-failure -j"$test_jobs"
  local rc=$?
  drop_build "$build"
  return $rc
}

# The test programs only: no benchmarks.
address_pass() {
  configure -B "$build-asan" -DTORVANE_BUILD_TESTS=ON -DTORVANE_SANITIZE=address &&
  cmake --build "$build-asan" -j"$jobs" --target torvane_tests &&
  ctest --test-dir "$build-asan" --output-on-failure -j"$test_jobs"
  local rc=$?
  drop_build "$build-asan"
  return $rc
}

# The core without the GUI, so this also proves the core builds without Widgets.
thread_pass() {
  configure -B "$build-tsan" -DTORVANE_BUILD_TESTS=ON -DTORVANE_BUILD_GUI=OFF -DTORVANE_SANITIZE=thread &&
  cmake --build "$build-tsan" -j"$jobs" --target torvane_core torvane_transfer_tests &&
  ctest --test-dir "$build-tsan" --output-on-failure -j"$test_jobs" -L transfer
  local rc=$?
  drop_build "$build-tsan"
  return $rc
}

# The program again with clang 14, warnings as errors (its tests build with GCC only), with the
# fuzz targets; each runs for 20 seconds.
clang_pass() {
  configure -B "$build-clang" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
            -DTORVANE_BUILD_TESTS=OFF -DTORVANE_FUZZ=ON &&
  cmake --build "$build-clang" -j"$jobs" &&
  "$root/fuzz/run-all.sh" 20 "$build-clang"
  local rc=$?
  drop_build "$build-clang"
  return $rc
}

start=$SECONDS
timed plain plain_pass
timed address+undefined address_pass
timed thread thread_pass
timed clang+fuzz clang_pass
echo "test.sh: all passes in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
