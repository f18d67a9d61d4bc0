#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the WebAssembly module, the npm package and the page into
# build-wasm/ with Debian's emscripten, installing emscripten, nodejs, npm
# and node-acorn from Debian when they are missing and this runs as root:
#   build-wasm/quorvin-VERSION.tgz   the package, as npm pack makes it
#   build-wasm/page/index.html       the page, with all it loads beside it
# `scripts/web.sh serve [PORT]` then serves the page on 127.0.0.1 (port
# 8000 by default) until interrupted. `ctest --test-dir build-wasm` runs the Node and browser tests, which
# need the native build's command (./scripts/test.sh builds it). JOBS sets
# how many compile jobs run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

need=()
command -v em++ >/dev/null 2>&1 || need+=(emscripten)
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
# emscripten's link step runs its optimizer on Node with the acorn parser.
[ -f /usr/share/nodejs/acorn/package.json ] || need+=(node-acorn)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "missing Debian packages: ${need[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi

export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -Wno-dev -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVIN_BUILD_TESTS=OFF -DQUORVIN_BUILD_HOST=OFF -DQUORVIN_BUILD_BENCH=OFF
cmake --build build-wasm -j "${JOBS:-$(nproc)}"

# The tools the web tests run on the package (the TypeScript compiler and
# the checker of a package's types), from npm by their lock file; without
# them (no registry) those tests skip.
tools=build-wasm/test-tools
if ! cmp -s web/test/tools/package-lock.json "$tools/package-lock.json" || [ ! -d "$tools/node_modules" ]; then
  rm -rf "$tools" && mkdir -p "$tools"
  cp web/test/tools/package.json web/test/tools/package-lock.json "$tools/"
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error) ||
    echo "warning: the web tests' tools did not install from npm; their tests will skip" >&2
fi

echo "package: $(ls build-wasm/quorvin-*.tgz)"
echo "page:    build-wasm/page/index.html ($(wc -c < build-wasm/page/quorvin.wasm) bytes of WebAssembly)"
echo "serve it with: ./scripts/web.sh serve   (then open http://127.0.0.1:8000/)"
if [ "${1:-}" = serve ]; then
  port=${2:-8000}
  echo "serving the page at http://127.0.0.1:$port/ (Ctrl-C ends)"
  exec python3 -m http.server --bind 127.0.0.1 --directory build-wasm/page "$port"
fi
