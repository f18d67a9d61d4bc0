#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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

# Sources that reach far branches of one codec, kept with their compressed
# forms: for LZW the end code one bit wider (253 and 765 codes, then the
# last string, with every code's string new), a full table that resets on
# noise, and text that fills the table with a falling ratio before noise
# raises it; for LZH and LZARI a 100-byte block repeated 4036 bytes later,
# at the far end of the window. The hand-made streams come from
# fuzz/seeds/ (see fuzz/README.md).
python3 - "$work" <<'PY'
import random, sys, glob
work = sys.argv[1]
def save(name, data):
    open(f"{work}/{name}", "wb").write(data)
random.seed(3)
walk, pairs = [0], set()
while len(walk) < 766:
    b = random.randrange(256)
    if (walk[-1], b) not in pairs:
        pairs.add((walk[-1], b))
        walk.append(b)
save("end-code-wider-10", bytes(range(254)))
save("end-code-wider-11", bytes(walk))
random.seed(5)
save("table-full-reset", bytes(random.randrange(256) for _ in range(20000)))
block = bytes(random.randrange(256) for _ in range(100))
gap = bytes(random.randrange(256) for _ in range(3936))
save("far-match", block + gap + block + gap[:200] + b"z" * 300)
text = b"".join(open(f, "rb").read() for f in sorted(glob.glob("lzss/*.cpp") + glob.glob("lzari/*.cpp") +
                                                      glob.glob("lzw/*.cpp") + glob.glob("tests/*.cpp")))
random.seed(9)
save("text-then-noise", text[:70000] + bytes(random.randrange(256) for _ in range(6000)))
PY
for entry in lzw:end-code-wider-10 lzw:end-code-wider-11 lzw:table-full-reset lzw:text-then-noise \
             lzh:far-match lzari:far-match; do
  method=${entry%%:*} sample=${entry#*:}
  cp "$work/$sample" "fuzz/corpus/${method}_roundtrip/$sample"
  "$host" call "$method" 1 "$work/$sample" "fuzz/corpus/${method}_expand/$sample" >/dev/null
done
python3 fuzz/seeds/lzw_codes.py fuzz/corpus/lzw_expand
c++ -std=c++20 -I. fuzz/seeds/lzari_items.cpp lzari/models.cpp -o "$work/lzari_items"
"$work/lzari_items" fuzz/corpus/lzari_expand/far-offsets L:65 L:66 L:67 M:60:4095 M:60:4094 M:3:4093 M:17:4036 \
  M:60:4035 L:10 M:59:0 M:60:0
"$work/lzari_items" fuzz/corpus/lzari_expand/match-lengths L:120 M:3:0 M:4:0 M:18:1 M:19:2 M:33:3 M:58:5 M:59:7 \
  'M:60:0*40' 'M:60:4095*3'

# LZARI streams whose headers pass the bound of the libFuzzer build (64
# bytes per input byte, and 64), replayed in full by CTest: a megabyte of
# zeros, whole and cut to 64 bytes, and headers of up to 4 GiB over a few
# bytes of zeros, ones and noise.
mkdir -p fuzz/corpus/lzari_expand_large
head -c 1048576 /dev/zero > "$work/zeros"
"$host" call lzari 1 "$work/zeros" fuzz/corpus/lzari_expand_large/zeros-1m >/dev/null
head -c 64 fuzz/corpus/lzari_expand_large/zeros-1m > fuzz/corpus/lzari_expand_large/zeros-1m-cut64
python3 - <<'PY'
import random
out = "fuzz/corpus/lzari_expand_large/"
open(out + "header-ffffffff-ones", "wb").write(b"\xff" * 12)
open(out + "header-200000-zero-bits", "wb").write((200000).to_bytes(4, "little") + bytes(16))
random.seed(11)
open(out + "header-1m-noise", "wb").write((1 << 20).to_bytes(4, "little") + bytes(random.randrange(256) for _ in range(300)))
PY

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

# The differential targets' corpora are the expander corpora merged into
# them (-merge=1 in a fuzz build); besides those, the streams that read the
# places of the LZH and LZARI rings left by the call before (a first match
# that copies them onto themselves), and the LZW strings at the decode
# stack's limit.
mkdir -p fuzz/corpus/lzh_differential fuzz/corpus/lzari_differential fuzz/corpus/lzw_differential
printf '\x00\xee\xff' > fuzz/corpus/lzh_expand/ring-left-by-the-last-call
cp fuzz/corpus/lzh_expand/ring-left-by-the-last-call fuzz/corpus/lzh_differential/
"$work/lzari_items" fuzz/corpus/lzari_differential/ring-left-by-the-last-call M:60:4095
cp fuzz/corpus/lzw_expand/string-4000 fuzz/corpus/lzw_expand/string-4001 fuzz/corpus/lzw_differential/
