#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compresses and expands a few inputs with each method (or the methods
# given) through the host command under memcheck; any error reported by
# valgrind fails the test.
#   tests/valgrind_roundtrips.sh VALGRIND HOST [METHOD...]
set -euo pipefail
valgrind=$1
host=$2
shift 2
methods=("$@")
[ $# -eq 0 ] && methods=(lzh lzari lzw)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'abcabcabc hello hello' > "$work/text"
head -c 60000 /dev/urandom > "$work/noise"
for i in $(seq 1 3000); do printf 'line %d of a repetitive text\n' "$i"; done > "$work/lines"
printf '' > "$work/empty"

for method in "${methods[@]}"; do
  for sample in text noise lines empty; do
    for step in "1 $sample $sample.$method" "0 $sample.$method $sample.$method.out"; do
      set -- $step
      "$valgrind" --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        "$host" call "$method" "$1" "$work/$2" "$work/$3" >/dev/null
    done
    if [ "$method" = lzari ] && [ "$sample" = empty ]; then continue; fi
    cmp "$work/$sample" "$work/$sample.$method.out"
  done
done
# The command's own path through libquorvin: files, pipes and two files at once.
memcheck() { "$valgrind" --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite "$@"; }
for method in "${methods[@]}"; do
  memcheck "$host" -f -T2 -m "$method" -S ".q$method" "$work/text" "$work/lines"
  for sample in text lines; do
    memcheck "$host" -d -c -m "$method" "$work/$sample.q$method" | cmp "$work/$sample" -
  done
  memcheck "$host" -m "$method" < "$work/noise" | memcheck "$host" -d -m "$method" > "$work/noise.piped"
  cmp "$work/noise" "$work/noise.piped"
done
echo "valgrind: no errors"
