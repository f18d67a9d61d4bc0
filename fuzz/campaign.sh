#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long fuzzing campaign on all cores: every target in fork mode at once,
# its share of the cores by the cost of reaching its goal (10^8 inputs for
# an expander, 10^7 for a round trip, a core each for the differential
# targets), with crashes kept and the run going on after them. New inputs
# go to OUT/TARGET, the inputs of findings (crash, leak, timeout, oom) to
# OUT/findings, logs to OUT/logs; once the time is up it prints a row per
# job for the runs tables of fuzz/RUNS.md and shows every finding. Stopping the
# script stops the jobs.
#   fuzz/campaign.sh BUILD SECONDS OUT [CORES]
#   fuzz/campaign.sh --totals OUT       (while it runs, or after)
# BUILD is a QUORVIN_FUZZ tree; a tree built without comparison tracing
# (README.md) runs two to four times as many inputs.
set -euo pipefail

# target, weight (core share), max_len: short inputs for numbers, and a
# long job for the branches that only long inputs reach (a full LZW table,
# the windows' far end, the halving of the LZARI model).
plan="lzh_expand 1 1024
lzari_expand 3 256
lzw_expand 2 1024
lzw_expand 1 32768
lzh_stream_expand 3 1024
lzari_stream_expand 9 128
lzari_stream_expand 1 20000
lzw_stream_expand 5 1024
lzw_stream_expand 2 32768
lzh_roundtrip 1 4096
lzari_roundtrip 1 40000
lzw_roundtrip 1 32768
stream_roundtrip 7 1024
lzh_differential 1 4096
lzari_differential 1 4096
lzw_differential 1 4096"

# The forks of each job: one each, and the cores beyond one per job shared
# by weight, largest remainders first (more jobs than cores share them).
forksOf() {
  awk -v cores="$1" '
    { target[NR] = $1; weight[NR] = $2; maxlen[NR] = $3; sum += $2 }
    END {
      spare = cores > NR ? cores - NR : 0
      for (i = 1; i <= NR; ++i) { share = weight[i] * spare / sum; forks[i] = 1 + int(share); rest[i] = share - int(share); used += int(share) }
      for (; used < spare; ++used) { best = 1; for (i = 2; i <= NR; ++i) if (rest[i] > rest[best]) best = i; ++forks[best]; rest[best] = -1 }
      for (i = 1; i <= NR; ++i) print target[i], forks[i], maxlen[i]
    }' <<<"$plan"
}

row() {
  local out=$1 target=$2 maxlen=$3 last found
  last=$(grep -E '^#[0-9]+:' "$out/logs/$target.$maxlen.log" 2>/dev/null | tail -n 1 || true)
  found=$(find "$out/findings" -name "$target.$maxlen-*" -type f 2>/dev/null | wc -l || true)
  printf '| `%s` | %s | %s | %s / %s | %s | %d |\n' "$target" "$maxlen" \
    "$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")" "$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")" \
    "$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")" "$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")" "$found"
}

totals() {
  echo "| target | max_len | executions | cov / ft | seconds | inputs of findings |"
  echo "|---|---:|---:|---|---:|---:|"
  while read -r target _ maxlen; do row "$1" "$target" "$maxlen"; done <<<"$plan"
}

if [ "${1:-}" = --totals ]; then
  totals "$2"
  exit 0
fi

build=$(realpath "$1")
seconds=$2
mkdir -p "$3"
out=$(realpath "$3")
cores=${4:-$(nproc)}
cd "$(dirname "$0")/.."
# The differential targets write their scratch files for every input: on
# a memory file system they run ten times as many inputs as on a disk.
scratch=${TMPDIR:-/tmp}
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
mkdir -p "$out/logs" "$out/findings"
pids=()
# The jobs' children too: every process of this campaign names its folder.
trap 'pkill -TERM -f -- "-artifact_prefix=$out/findings/" || true' INT TERM
while read -r target forks maxlen; do
  mkdir -p "$out/$target"
  case $target in *_differential) tmp=$scratch ;; *) tmp=${TMPDIR:-/tmp} ;; esac
  TMPDIR=$tmp "$build/fuzz/fuzz_$target" -fork="$forks" -ignore_crashes=1 -max_total_time="$seconds" -max_len="$maxlen" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/findings/$target.$maxlen-" \
    "$out/$target" "fuzz/corpus/$target" >"$out/logs/$target.$maxlen.log" 2>&1 &
  pids+=("$!")
  echo "fuzz_$target: $forks cores, max_len $maxlen"
done < <(forksOf "$cores")
wait "${pids[@]}" || true

totals "$out"
for finding in "$out/findings"/*; do
  [ -f "$finding" ] || continue
  name=${finding##*/}
  fuzz/show_finding.sh "${name%%.*}" "$finding" "$build"
done
