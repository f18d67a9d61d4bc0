#!/usr/bin/env bash
# Compresses and expands a few inputs with each method through the host
# command under memcheck; any error reported by valgrind fails the test.
set -euo pipefail
valgrind=$1
host=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'abcabcabc hello hello' > "$work/text"
head -c 60000 /dev/urandom > "$work/noise"
for i in $(seq 1 3000); do printf 'line %d of a repetitive text\n' "$i"; done > "$work/lines"
printf '' > "$work/empty"

for method in lzh lzari lzw; do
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
echo "valgrind: no errors"
