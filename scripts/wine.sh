#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a program of a Windows build under wine:
#   scripts/wine.sh win64|win32 PROGRAM [ARGUMENT]...
# win64 runs it under wine64, win32 under the 32-bit loader (wine32) in a
# 32-bit prefix. The prefix is the folder wine/ of the build that holds
# PROGRAM (the nearest folder above it with a CMakeCache.txt), unless
# WINEPREFIX names one; it is made on first use, once however many runs
# start at the same time. Wine's own messages are off; arguments reach the
# program as UTF-16 from UTF-8.
set -euo pipefail
arch=$1
shift
case $arch in
  win64) loader=/usr/lib/wine/wine64 ;;
  win32) loader=/usr/lib/wine/wine; export WINEARCH=win32 ;;
  *) echo "usage: scripts/wine.sh win64|win32 PROGRAM [ARGUMENT]..." >&2; exit 2 ;;
esac
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && { echo "scripts/wine.sh: $1 is in no build folder; set WINEPREFIX" >&2; exit 2; }
  export WINEPREFIX=$dir/wine
fi
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$loader" wineboot --init >/dev/null 2>&1
      WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$loader" "$@"
