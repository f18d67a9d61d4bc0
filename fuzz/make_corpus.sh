#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into fuzz/corpus/: small
# sources for the round-trip targets, and their compressed forms (whole and
# cut short) for the expander targets. Needs a build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/bin/quorvin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '' > "$work/empty"
printf 'a' > "$work/one"
printf 'abcabcabcabc hello hello hello' > "$work/text"
head -c 3000 /dev/zero | tr '\0' 'a' > "$work/run"
head -c 2000 README.md > "$work/readme"
python3 -c "import random,sys; random.seed(7); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(1500)))" > "$work/noise"

for method in lzh lzari lzw; do
  mkdir -p "fuzz/corpus/${method}_roundtrip" "fuzz/corpus/${method}_expand"
  for sample in empty one text run readme noise; do
    cp "$work/$sample" "fuzz/corpus/${method}_roundtrip/$sample"
    "$host" call "$method" 1 "$work/$sample" "$work/$sample.$method" >/dev/null
    cp "$work/$sample.$method" "fuzz/corpus/${method}_expand/$sample"
    size=$(stat -c %s "$work/$sample.$method")
    if [ "$size" -gt 3 ]; then
      head -c $((size / 2)) "$work/$sample.$method" > "fuzz/corpus/${method}_expand/$sample-cut"
    fi
  done
done
