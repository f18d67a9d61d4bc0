#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints a fuzzer's finding so that it can be kept from a log alone: the
# file, its size, its bytes (a hex dump up to 512 bytes, base64 beyond),
# the command that replays it and the one that saves it into the corpus,
# where CTest replays it for ever.
#   fuzz/show_finding.sh TARGET FILE [FUZZ_BUILD_DIR]
set -euo pipefail
target=$1
file=$2
build=${3:-build-fuzz}
name=$(basename "$file")
size=$(stat -c %s "$file")
echo "---- finding of fuzz_$target: $name ($size bytes)"
if [ "$size" -le 512 ]; then
  echo "bytes:"
  od -An -tx1 -v "$file" | sed "s/^ */  /"
  echo "save it into the corpus:"
  echo "  printf '$(od -An -to1 -v "$file" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /\\/g; s/^/\\/')' > fuzz/corpus/$target/$name"
else
  echo "base64:"
  base64 -w 76 "$file" | sed 's/^/  /'
  echo "save it into the corpus (paste the base64 above):"
  echo "  base64 -d > fuzz/corpus/$target/$name"
fi
echo "replay it:"
echo "  $build/fuzz/fuzz_$target fuzz/corpus/$target/$name      # libFuzzer build, with the sanitizers"
echo "  build/fuzz/fuzz_$target fuzz/corpus/$target/$name        # replay build; ctest -R replay_$target"
