#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows DLLs and the command with mingw-w64, 64- and
# 32-bit, and leaves build-win64/dist/ and build-win32/dist/ with a zip of
# each:
#   QuorvinLZH.dll QuorvinLZARI.dll QuorvinLZW.dll   the file libraries (version 1.0.0.1)
#   libquorvin.dll libquorvin.dll.a libquorvin.def   libquorvin, its import library and exports
#   quorvin.exe                                      the command
#   include/quorvin/                                 the public headers
# Installs the Debian packages it needs when they are missing (as root):
# the posix-thread mingw-w64 compilers, wine64 and, after dpkg
# --add-architecture i386, wine32, with which the builds' tests run
# (tests/windows/, scripts/wine.sh). JOBS sets how many compile jobs run at
# once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

need=()
want() { [ -e "$1" ] || command -v "$1" >/dev/null 2>&1 || need+=("$2"); }
want x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
want i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
want /usr/lib/wine/wine64 wine64
want /usr/lib/wine/wine wine32:i386
want zip zip
want flock util-linux
want /usr/src/googletest/CMakeLists.txt googletest
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "missing Debian packages: ${need[*]}" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi

jobs=${JOBS:-$(nproc)}
for pair in x86_64:win64 i686:win32; do
  triple=${pair%%:*}-w64-mingw32
  build=build-${pair##*:}
  echo "== $build ($triple)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIN_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$triple.cmake" -DQUORVIN_BUILD_HOST=ON
  cmake --build "$build" -j "$jobs"
  dist=$build/dist
  rm -rf "$dist" "$build/quorvin-${pair##*:}.zip"
  mkdir -p "$dist/include/quorvin"
  cp "$build"/bin/QuorvinLZH.dll "$build"/bin/QuorvinLZARI.dll "$build"/bin/QuorvinLZW.dll \
    "$build"/bin/libquorvin.dll "$build"/lib/libquorvin.dll.a "$build"/lib/libquorvin.def "$build"/bin/quorvin.exe \
    "$dist/"
  cp include/quorvin/*.h include/quorvin/*.hpp "$build"/include/quorvin/version.h "$dist/include/quorvin/"
  "$triple-strip" --strip-unneeded "$dist"/*.dll "$dist"/quorvin.exe
  (cd "$dist" && zip -qr -X "../quorvin-${pair##*:}.zip" .)
  echo "$dist/ and $build/quorvin-${pair##*:}.zip"
done
