#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Line and branch coverage of the codecs by a replay of each fuzz target's
# saved inputs: builds the replay programs with clang's source-based
# coverage in build-cov/, replays fuzz/corpus/TARGET (and any further
# folders given as TARGET=DIR), and prints one llvm-cov summary per target
# over lzss/, lzari/, lzw/ and libquorvin/. The profiles stay in
# build-cov/profiles/ for `llvm-cov show`.
#   fuzz/coverage.sh [TARGET=DIR ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-cov
CXX=clang++ CC=clang cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVIN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
targets=$(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz.cpp$//' | xargs)
cmake --build "$build" --target $(printf 'fuzz_%s ' $targets) >/dev/null
mkdir -p "$build/profiles"
# LZARI headers up to 1 MiB, as CTest replays the expander corpora.
export QUORVIN_FUZZ_LARGE_HEADERS=1
printf '%-22s %-34s %s\n' target lines branches
for target in $targets; do
  dirs=("fuzz/corpus/$target")
  case $target in lzari_expand | lzari_differential) dirs+=(fuzz/corpus/lzari_expand_large) ;; esac
  for extra in "$@"; do
    [ "${extra%%=*}" = "$target" ] && dirs+=("${extra#*=}")
  done
  # One run per input, so that a failing input loses no profile.
  rm -f "$build/profiles/$target".*
  find "${dirs[@]}" -type f -print0 |
    LLVM_PROFILE_FILE="$build/profiles/$target.%p.profraw" xargs -0 -n 1 "$build/fuzz/fuzz_$target" 2>/dev/null || true
  llvm-profdata merge -sparse "$build/profiles/$target".*.profraw -o "$build/profiles/$target.profdata"
  rm -f "$build/profiles/$target".*.profraw
  # The sources of the target's method, and the API's.
  case $target in
    lzh_*) sources=(lzss) ;;
    lzari_*) sources=(lzari lzss) ;;
    lzw_*) sources=(lzw) ;;
    *) sources=(lzss lzari lzw) ;;
  esac
  case $target in *_differential) sources+=(entry) ;; esac
  llvm-cov report "$build/fuzz/fuzz_$target" -instr-profile="$build/profiles/$target.profdata" \
    "${sources[@]}" libquorvin common |
    awk -v t="$target" '/^TOTAL/ {printf "%-22s %5d of %5d (%s)%14s%4d of %4d (%s)\n", t, $8 - $9, $8, $10, "", $11 - $12, $11, $13}'
done
