#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compresses a set of files with each library on the native build and on the
# cross builds (run under qemu) and checks that every build writes the same
# bytes, and that every build expands what each other build wrote.
#   tests/cross_check.sh build build-arm:qemu-arm:/usr/arm-linux-gnueabihf ...
set -euo pipefail
native=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/files"
python3 - "$work/files" <<'PY'
import random, sys
out = sys.argv[1]
random.seed(20261222)
words = [b"the ", b"ring ", b"window ", b"match ", b"code ", b"tree\n", b"of ", b"a "]
samples = {
    "empty": b"",
    "one": b"\xff",
    "text": b"".join(random.choice(words) for _ in range(40000)),
    "noise": bytes(random.randrange(256) for _ in range(120000)),
    "run": b"a" * 300000,
    "high-bytes": bytes(range(128, 256)) * 500,
    "mixed": b"".join(random.choice(words) for _ in range(20000)) + bytes(random.randrange(256) for _ in range(60000)),
}
for name, data in samples.items():
    open(f"{out}/{name}", "wb").write(data)
PY

builds=("native::$native")
for spec in "$@"; do
  IFS=: read -r dir emulator root <<<"$spec"
  builds+=("$(basename "$dir"):$emulator -L $root:$dir")
done

host_of() {  # prints the command that runs the host of a build
  IFS=: read -r _ emulator dir <<<"$1"
  echo "$emulator $dir/bin/quorvin"
}

for method in lzh lzari lzw; do
  for file in "$work"/files/*; do
    name=$(basename "$file")
    reference=""
    for build in "${builds[@]}"; do
      label=${build%%:*}
      packed="$work/$name.$method.$label"
      $(host_of "$build") call "$method" 1 "$file" "$packed" >/dev/null
      if [ -z "$reference" ]; then
        reference=$packed
      elif ! cmp -s "$reference" "$packed"; then
        echo "cross check: $method on $name: $label wrote other bytes than the native build"
        exit 1
      fi
    done
    for writer in "${builds[@]}"; do
      for reader in "${builds[@]}"; do
        restored="$work/restored"
        $(host_of "$reader") call "$method" 0 "$work/$name.$method.${writer%%:*}" "$restored" >/dev/null
        cmp -s "$file" "$restored" || { echo "cross check: $method on $name: ${reader%%:*} cannot expand ${writer%%:*}'s file"; exit 1; }
      done
    done
  done
done
echo "cross check: ${#builds[@]} builds write identical bytes and expand each other's files"
