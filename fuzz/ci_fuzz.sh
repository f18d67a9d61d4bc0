#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every libFuzzer target of a QUORVIN_FUZZ build for a bounded time,
# each from its corpus, JOBS of them at once (default: one per core). A target that finds a crash, a leak, a
# time-out or an excess of memory fails the run; its log's end and every
# input it wrote are printed with the commands that replay and keep them,
# and the inputs are kept in BUILD/findings/.
#   fuzz/ci_fuzz.sh [BUILD [SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
# The differential targets write their scratch files for every input: on
# a memory file system they run ten times as many inputs as on a disk.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
build=${1:-build-fuzz}
seconds=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$build/findings"
mkdir -p "$findings"
jobs=${JOBS:-$(nproc)}

# status[TARGET] is the exit status of each target once it has ended.
declare -A status=() running=()
wait_one() {
  local pid code=0
  wait -n -p pid || code=$?
  status[${running[$pid]}]=$code
  unset "running[$pid]"
}
targets=()
for program in "$build"/fuzz/fuzz_*; do
  target=${program##*/fuzz_}
  targets+=("$target")
  while [ ${#running[@]} -ge "$jobs" ]; do wait_one; done
  mkdir -p "$work/$target"
  "$program" -max_total_time="$seconds" -max_len=20000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$target-" "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
  running[$!]=$target
done
while [ ${#running[@]} -gt 0 ]; do wait_one; done

failed=0
for target in "${targets[@]}"; do
  log="$work/$target.log"
  if [ "${status[$target]}" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
    echo "fuzz target $target: $runs runs, $cov"
    continue
  fi
  failed=1
  echo "fuzz target $target found a failure:"
  tail -n 60 "$log"
  found=0
  for artifact in "$work/$target"-*; do
    [ -f "$artifact" ] || continue
    found=1
    cp "$artifact" "$findings/"
    fuzz/show_finding.sh "$target" "$findings/${artifact##*/}" "$build"
  done
  [ "$found" = 1 ] || echo "(fuzz_$target wrote no input; its log above tells why)"
done
exit "$failed"
