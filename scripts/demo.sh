#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the project, then compresses README.md with each built method,
# expands it again and compares it with the original.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build build -j "$(nproc)" --target quorvin QuorvinLZH QuorvinLZARI QuorvinLZW >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for method in lzh lzari lzw; do
  [ -e "build/lib/libQuorvin${method^^}.so.1" ] || continue
  echo "== $method"
  build/bin/quorvin compress --method "$method" README.md "$work/README.$method"
  build/bin/quorvin expand --method "$method" "$work/README.$method" "$work/README.$method.out"
  cmp README.md "$work/README.$method.out"
  echo "round trip of README.md through $method: identical"
done
