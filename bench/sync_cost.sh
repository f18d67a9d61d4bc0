#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What syncing costs the quorvin command on many small files: compresses
# COUNT files of a few KiB (default 500) in a scratch folder below FOLDER
# (on the disk to measure; a memory file system shows no cost), and
# expands them back with --rm, each way with and without --synchronous,
# and gzip beside it. Prints the median wall time of RUNS runs (default 5)
# of each.
#
#   bench/sync_cost.sh FOLDER [COUNT] [RUNS]
#
# QUORVIN names the command (default build/bin/quorvin).
set -euo pipefail
folder=${1:?usage: bench/sync_cost.sh FOLDER [COUNT] [RUNS]}
count=${2:-500}
runs=${3:-5}
quorvin=$(realpath "${QUORVIN:-$(dirname "$0")/../build/bin/quorvin}")
scratch=$(mktemp -d "$folder/sync-cost-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Files of 2 to 8 KiB of text, the same on every run.
mkdir "$scratch/plain"
for ((i = 0; i < count; ++i)); do
    seq "$i" $((i + 400 + i % 1200)) > "$scratch/plain/f$i"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Seconds of one run of a command (the quorvin command unless the first
# argument is gzip) on the files of a fresh copy of a folder.
timed() {
    local copy=$scratch/run
    rm -rf "$copy"
    cp -a "$scratch/$1" "$copy"
    shift
    local command=$quorvin
    if [[ ${1:-} == gzip ]]; then
        command=gzip
        shift
    fi
    sync
    local start end
    start=$(date +%s.%N)
    (cd "$copy" && "$command" "$@" -- *)
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

"$quorvin" -T1 -k "$scratch"/plain/* >/dev/null
mkdir "$scratch/packed"
mv "$scratch"/plain/*.qlzw "$scratch/packed/"

printf '%-40s %10s\n' "$count files of $(du -sh "$scratch/plain" | cut -f1)" "seconds"
rows=("compress|plain|" "compress --synchronous|plain|--synchronous"
      "compress --rm|plain|--rm" "expand --rm|packed|-d --rm"
      "expand|packed|-d" "expand --synchronous|packed|-d --synchronous")
# gzip as the peer, when it is there: it removes its sources and syncs
# only with --synchronous.
if command -v gzip >/dev/null; then
    rows+=("gzip -k|plain|gzip -k" "gzip -k --synchronous|plain|gzip -k --synchronous" "gzip (removes)|plain|gzip")
fi
for row in "${rows[@]}"; do
    IFS='|' read -r title source options <<<"$row"
    for ((run = 0; run < runs; ++run)); do
        # shellcheck disable=SC2086
        timed "$source" $options
    done | median | xargs printf '%-40s %10.3f\n' "$title"
done
