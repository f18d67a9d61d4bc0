#!/usr/bin/env bash
# A long fuzzing campaign on all cores: every target in fork mode at once,
# its share of the cores by the cost of reaching its goal (10^8 inputs for
# an expander, 10^7 for a round trip), with crashes kept and the run going
# on after them. New inputs go to OUT/TARGET, crash inputs to OUT/findings,
# logs to OUT/logs; once the time is up it prints a row per target for
# fuzz/README.md's runs table and shows every finding.
#   fuzz/campaign.sh BUILD SECONDS OUT [CORES]
#   fuzz/campaign.sh --totals OUT       (while it runs, or after)
# BUILD is a QUORVIN_FUZZ tree; a tree built without comparison tracing
# (README.md) runs two to four times as many inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

# target, weight (core share), max_len: short inputs for numbers, LZW
# expanders long enough for a table reset.
plan="lzh_expand 1 1024
lzari_expand 3 256
lzw_expand 3 1024
lzh_stream_expand 3 1024
lzari_stream_expand 10 128
lzw_stream_expand 7 1024
lzh_roundtrip 1 4096
lzari_roundtrip 1 4096
lzw_roundtrip 1 32768
stream_roundtrip 7 1024"

row() {
  local out=$1 target=$2 log="$1/logs/$2.log" last crashes
  last=$(grep -E '^#[0-9]+:' "$log" 2>/dev/null | tail -n 1 || true)
  crashes=$(find "$out/findings" -name "$target-*" -type f 2>/dev/null | wc -l)
  printf '| `%s` | %s | %s / %s | %s | %d |\n' "$target" "$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")" \
    "$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")" "$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")" \
    "$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")" "$crashes"
}

totals() {
  echo "| target | executions | cov / ft | seconds | crash inputs |"
  echo "|---|---:|---|---:|---:|"
  while read -r target _ _; do row "$1" "$target"; done <<<"$plan"
}

if [ "${1:-}" = --totals ]; then
  totals "$2"
  exit 0
fi

build=$1
seconds=$2
out=$3
cores=${4:-$(nproc)}
mkdir -p "$out/logs" "$out/findings"
weights=$(awk '{s += $2} END {print s}' <<<"$plan")
pids=()
while read -r target weight maxlen; do
  forks=$(((weight * cores + weights / 2) / weights))
  [ "$forks" -ge 1 ] || forks=1
  mkdir -p "$out/$target"
  "$build/fuzz/fuzz_$target" -fork="$forks" -ignore_crashes=1 -max_total_time="$seconds" -max_len="$maxlen" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/findings/$target-" \
    "$out/$target" "fuzz/corpus/$target" >"$out/logs/$target.log" 2>&1 &
  pids+=("$!")
  echo "fuzz_$target: $forks cores, max_len $maxlen"
done <<<"$plan"
wait "${pids[@]}" || true

totals "$out"
for finding in "$out/findings"/*; do
  [ -f "$finding" ] || continue
  name=${finding##*/}
  fuzz/show_finding.sh "${name%%-*}" "$finding" "$build"
done
