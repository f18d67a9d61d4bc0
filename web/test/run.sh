#!/bin/sh
# SPDX-License-Identifier: MIT
# The web tests as CTest runs them: `run.sh node` (the npm package under
# node --test), `run.sh memory` (the package at its memory's limits),
# `run.sh types` (its types and READMEs) or `run.sh browser` (the page in
# headless Chromium). All
# need the native command, whose `call` writes the fixtures; exit 77 (a
# skip) says what is missing, or, with QUORVIN_WEB_NO_SKIP=1 (CI), exit 1.
set -eu
skip() {
  echo "skipped: $1"
  [ "${QUORVIN_WEB_NO_SKIP:-}" = 1 ] && exit 1
  exit 77
}
here=$(cd "$(dirname "$0")" && pwd)
node=${QUORVIN_NODE:-node}
if ! command -v "$node" >/dev/null 2>&1; then
  skip "Node.js is missing (Debian nodejs)"
fi
if [ ! -x "${QUORVIN_COMMAND:-}" ]; then
  skip "the native command '${QUORVIN_COMMAND:-}' is missing; build it first (./scripts/test.sh)"
fi
case "$1" in
node)
  exec "$node" --test "$here/package.test.mjs" ;;
memory)
  exec "$node" --test "$here/memory.test.mjs" ;;
types)
  exec "$node" --test "$here/types.test.mjs" ;;
browser)
  chromium=${QUORVIN_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
  if [ -z "$chromium" ]; then
    skip "Chromium is missing (Debian chromium)"
  fi
  QUORVIN_CHROMIUM=$chromium exec "$node" "$here/browser.mjs" ;;
*)
  echo "usage: run.sh node|memory|types|browser" >&2
  exit 2 ;;
esac
