#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a labelled set for identify_eval in OUT (outside the project, on
# /dev/shm or /tmp) from this machine's files and generated ones:
#
#     bench/identify_set.sh OUT [COUNT]
#
# OUT/raw holds the sources: COUNT files sampled from /usr/share, /usr/lib,
# /etc and /usr/bin (text, binaries, images, anything), generated text,
# noise, runs and files under 64 bytes. OUT/lzh, OUT/lzari and OUT/lzw hold
# each source compressed by the file libraries (quorvin call, a fresh
# process each), OUT/M-second the same sources written by a second call
# into one process (after another source), OUT/M-library a part of them
# written by libquorvin (quorvin -m M -c), and OUT/gzip, xz, zstd, bzip2,
# compress and lz4 a third of them as the other compressors write them,
# where they are installed.
set -eu
out=${1:?usage: identify_set.sh OUT [COUNT]}
count=${2:-1200}
root=$(cd "$(dirname "$0")/.." && pwd)
quorvin=$root/build/bin/quorvin
lib=$root/build/lib
jobs=6
mkdir -p "$out"/raw

# Machine files of any kind up to 4 MB, a fixed sample from each place:
# text, sources, shared libraries, programs, images, archives.
sample() {
  local share=$1
  shift
  find "$@" -type f -size -4M -readable 2>/dev/null | sort |
    awk 'BEGIN { srand(24) } { print rand() "\t" $0 }' | sort | cut -f2- | head -n "$share" || true
}
{
  sample $(( count * 3 / 10 )) /usr/share
  sample $(( count * 3 / 10 )) /usr/lib
  sample $(( count / 10 )) /etc
  sample $(( count / 10 )) /usr/bin /usr/sbin
  sample $(( count / 10 )) /usr/lib/x86_64-linux-gnu -name '*.so*'
  sample $(( count / 10 )) /usr/share -name '*.png' -o -name '*.jpg' -o -name '*.gif' -o -name '*.svg' -o -name '*.ico'
} | nl -nrz -w5 | while read -r n path; do cp "$path" "$out/raw/m$n" 2>/dev/null || true; done

# Generated: words, noise, runs of one byte, repeated short patterns, and
# files under 64 bytes of each kind.
words=$out/.words
cat /usr/share/common-licenses/* | tr -s ' \n' '\n\n' > "$words"
for n in $(seq 1 40); do
  size=$(( (n * n * 997) % 300000 + 1 ))
  python3 -c 'import random, sys
words = open(sys.argv[1]).read().split()
random.seed(int(sys.argv[2]))
sys.stdout.write(" ".join(random.choice(words) for _ in range(int(sys.argv[3]) // 5 + 1))[: int(sys.argv[3])])' "$words" "$n" "$size" > "$out/raw/text$n"
  head -c "$size" /dev/urandom > "$out/raw/noise$n"
  head -c "$size" /dev/zero | tr '\0' "\\$(printf '%03o' $(( n * 37 % 256 )))" > "$out/raw/run$n"
  yes "pattern $n ab" | head -c "$size" > "$out/raw/pattern$n"
done
for n in $(seq 1 63); do
  head -c "$n" /dev/urandom > "$out/raw/short-noise$n"
  tail -c +$(( n * 101 )) "$words" | tr '\n' ' ' | head -c "$n" > "$out/raw/short-text$n"
  head -c "$n" /dev/zero > "$out/raw/short-zero$n"
done
: > "$out/raw/empty"

compress_all() {
  local method=$1
  mkdir -p "$out/$method"
  ls "$out/raw" | xargs -P "$jobs" -I{} "$quorvin" call "$method" 1 "$out/raw/{}" "$out/$method/{}" > /dev/null
}
for method in lzh lzari lzw; do compress_all "$method"; done

# A second call into the same process: the ring carries the first source.
second_calls() {
  local method=$1 upper
  upper=$(echo "$method" | tr a-z A-Z)
  mkdir -p "$out/$method-second"
  python3 - "$lib/libQuorvin$upper.so" "LZ$upper" "$out/raw" "$out/$method-second" <<'EOF'
import ctypes, os, sys
library, entry, raw, dest = sys.argv[1:5]
names = sorted(os.listdir(raw))
function = getattr(ctypes.CDLL(library), entry)
function.argtypes = [ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_int32]
first = os.path.join(dest, ".first")
for i, name in enumerate(names):
    # Each pair runs in a child, so that every second call follows one first call.
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        function(os.path.join(raw, names[i - 1]), first + str(i), 1)
        function(os.path.join(raw, name), os.path.join(dest, name), 1)
        os._exit(0)
    os.waitpid(pid, 0)
    os.unlink(first + str(i))
EOF
}
for method in lzh lzari lzw; do second_calls "$method"; done

# libquorvin's output of every fifth source.
for method in lzh lzari lzw; do
  mkdir -p "$out/$method-library"
  ls "$out/raw" | awk 'NR % 5 == 0' | xargs -P "$jobs" -I{} sh -c "'$quorvin' -m $method -c '$out/raw/{}' > '$out/$method-library/{}'"
done

for tool in gzip xz zstd bzip2 compress lz4; do
  command -v "$tool" > /dev/null || continue
  # compress leaves an exit status of 2 where its output is the larger.
  mkdir -p "$out/$tool"
  ls "$out/raw" | awk 'NR % 3 == 0' | xargs -P "$jobs" -I{} sh -c "$tool -c < '$out/raw/{}' > '$out/$tool/{}' || true"
done
rm -f "$words"
echo "labelled set in $out:"
for folder in "$out"/*/; do echo "  $(basename "$folder"): $(ls "$folder" | wc -l) files"; done
