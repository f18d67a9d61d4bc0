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

# The stream targets take the same streams and sources behind a control
# block (see stream_targets.h): whole in one call; small pieces, empty
# output rooms and a second run after a reset; the finish in a call of its
# own. The encoder's also try the pledged sizes, right and wrong, and two
# threads.
control() { printf "$1" > "$2"; cat "$3" >> "$2"; }
# Besides the samples, the hand-made streams of fuzz/README.md that reach
# far into a codec.
declare -A crafted=([lzh]="far-match" [lzari]="far-match far-offsets match-lengths"
  [lzw]="reset-codes reset-old-codes string-left-history table-full-reset end-code-wider-10")
for method in lzh lzari lzw; do
  mkdir -p "fuzz/corpus/${method}_stream_expand"
  for seed in "fuzz/corpus/${method}_expand"/{empty,one,text,run,readme,noise}* \
              $(printf "fuzz/corpus/${method}_expand/%s " ${crafted[$method]}); do
    name=$(basename "$seed")
    control '\x00\xff\xff' "fuzz/corpus/${method}_stream_expand/$name-whole" "$seed"
    control '\x0a\x01\x06\x45\x00\x03\x7f' "fuzz/corpus/${method}_stream_expand/$name-pieces" "$seed"
    control '\x11\x20\xa0\xe0\x01' "fuzz/corpus/${method}_stream_expand/$name-apart" "$seed"
  done
done
mkdir -p fuzz/corpus/stream_roundtrip
for m in 0 1 2; do
  method=$(echo lzh lzari lzw | cut -d' ' -f$((m + 1)))
  for seed in "fuzz/corpus/${method}_roundtrip"/{empty,one,text,run,readme,noise}; do
    name=$method-$(basename "$seed")
    control "\\x00\\x0$m\\xff\\xff" "fuzz/corpus/stream_roundtrip/$name-whole" "$seed"
    control "\\x2a\\x0$m\\x01\\x06\\x45\\x00\\x03\\x7f" "fuzz/corpus/stream_roundtrip/$name-pieces" "$seed"
    control "\\x51\\x0$m\\x20\\xa0\\xe0\\x01" "fuzz/corpus/stream_roundtrip/$name-more" "$seed"
    control "\\xe0\\x0$m\\x45\\x03" "fuzz/corpus/stream_roundtrip/$name-fewer" "$seed"
  done
done
