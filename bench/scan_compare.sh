#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scanner's speed on images: quorvin --scan on one thread and on every
# core, beside binwalk's signature scan (Debian's binwalk, when installed)
# of the same file in the same run, and an image of streams among other
# data. The images are made in a scratch folder below FOLDER:
#   random  SIZE MiB of random bytes (default 100)
#   mixed   the same size of text, zeros, 0xFF runs, random bytes and
#           streams of each method made by the command (from the corpus
#           files given after SIZE, or from text)
# Prints the wall time of each run and the MB/s.
#
#   bench/scan_compare.sh FOLDER [SIZE] [CORPUS_FILE...]
#
# QUORVIN names the command (default build/bin/quorvin); THREADS the -T
# values to run (default "1 0"; "1 2 4 8 15" gives the scaling).
set -euo pipefail
folder=${1:?usage: bench/scan_compare.sh FOLDER [SIZE] [CORPUS_FILE...]}
size=${2:-100}
shift $(($# >= 2 ? 2 : 1))
quorvin=$(realpath "${QUORVIN:-$(dirname "$0")/../build/bin/quorvin}")
scratch=$(mktemp -d "$folder/scan-compare-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

head -c $((size << 20)) /dev/urandom > "$scratch/random"

# The mixed image: pieces of each kind until it has the size, a stream of
# each method every few pieces.
sources=("$@")
if [ ${#sources[@]} -eq 0 ]; then
    seq 1 200000 > "$scratch/text"
    sources=("$scratch/text")
fi
: > "$scratch/mixed"
i=0
while [ "$(stat -c %s "$scratch/mixed")" -lt $((size << 20)) ]; do
    case $((i % 5)) in
        0) head -c $((1000 + i * 37 % 60000)) /dev/urandom ;;
        1) head -c $((500 + i * 91 % 30000)) /dev/zero ;;
        2) head -c $((700 + i * 53 % 30000)) /dev/zero | tr '\0' '\377' ;;
        3) head -c $((2000 + i * 71 % 50000)) "${sources[i % ${#sources[@]}]}" ;;
        4) for method in lzw lzari lzh; do
               head -c $((4000 + i * 997 % 400000)) "${sources[i % ${#sources[@]}]}" | "$quorvin" -c -m $method
           done ;;
    esac >> "$scratch/mixed"
    i=$((i + 1))
done

seconds() { { /usr/bin/time -f %e "$@" 2>&1 >/dev/null || true; } | tail -1; }
rate() { awk -v s="$1" -v b="$2" 'BEGIN { printf "%.1f", b / 1e6 / s }'; }

for image in random mixed; do
    bytes=$(stat -c %s "$scratch/$image")
    for threads in ${THREADS:-1 0}; do
        t=$(seconds "$quorvin" --scan -q -T $threads "$scratch/$image")
        echo "$image $((bytes >> 20)) MiB: quorvin --scan -T $threads: $t s ($(rate "$t" "$bytes") MB/s)"
    done
    streams=$("$quorvin" --scan --json -T 0 "$scratch/$image" | grep -o '"offset"' | wc -l || true)
    echo "$image: $streams streams found"
    if command -v binwalk > /dev/null; then
        t=$(seconds binwalk "$scratch/$image")
        echo "$image $((bytes >> 20)) MiB: binwalk: $t s ($(rate "$t" "$bytes") MB/s)"
    fi
done
