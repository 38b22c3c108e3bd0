#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds, several at a time, each from its seed
# corpus in fuzz/corpus/<name>. New inputs go to a scratch corpus, never into the tree; a crash
# leaves its input and the target's log in the scratch folder, whose path is printed.
#
#   fuzz/run-all.sh SECONDS [BUILD_DIR]     (BUILD_DIR is a -DTORVANE_FUZZ=ON clang build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:?usage: fuzz/run-all.sh SECONDS [BUILD_DIR]}"
build="${2:-$root/build-fuzz}"
jobs="${FUZZ_JOBS:-$(nproc)}"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvane-fuzz.XXXXXX")

targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$exe")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz (configure with -DTORVANE_FUZZ=ON)" >&2
  exit 1
fi

run_one() {
  local exe=$1 seconds=$2 root=$3 scratch=$4
  local name=${exe##*/fuzz_}
  mkdir -p "$scratch/$name/corpus" "$scratch/$name/crash"
  # Standard output is closed: the targets' diagnostic lines are not what is looked at.
  if "$exe" -max_total_time="$seconds" -timeout=10 -close_fd_mask=1 \
       -artifact_prefix="$scratch/$name/crash/" \
       "$scratch/$name/corpus" "$root/fuzz/corpus/$name" >"$scratch/$name/log" 2>&1; then
    echo "fuzz_$name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$scratch/$name/log" | tail -1)s"
  else
    echo "fuzz_$name FAILED; its log:"
    tail -n 60 "$scratch/$name/log"
    return 1
  fi
}
export -f run_one

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$root" "$scratch" \
  || status=1
if [ $status -ne 0 ]; then
  echo "fuzzing found a failure; inputs and logs are in $scratch" >&2
else
  rm -rf "$scratch"
fi
exit $status
