#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows stage of CI: builds both Windows targets (scripts/windows.sh),
# then under wine64 (build-win64) and wine32 (build-win32) compares the
# DLLs with the Linux libraries of LINUX_BUILD (check_dlls.sh), runs the
# threaded compression's tests once through CTest, compares quorvin.exe
# with the Linux command (check_command.sh, its -T runs RUNS times), and
# runs the threaded tests RUNS times more (default 10; all but the long
# EveryLengthUpTo300), each run bounded, so that a wait that hangs fails
# the stage instead of stalling it:
#   tests/windows/check_windows.sh LINUX_BUILD [CORPUS]
# The files of the folder CORPUS, when given, are compared too.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$1
corpus=("${@:2:1}")
runs=${RUNS:-10}
jobs=${JOBS:-$(nproc)}
./scripts/windows.sh
for arch in win64 win32; do
  build=build-$arch
  # One wine server for all of the architecture's checks: a server that
  # ends when idle between two runs can drop the next one's connection as
  # it goes ("wine client error: recvmsg: Connection reset by peer"). The
  # prefix is made first (wine.sh makes it on first use) and the server it
  # leaves ended, as one already running cannot be made persistent; then
  # wine's services start once with their output sent to nowhere, so that
  # none holds open the output of a check or a CTest test.
  export WINEPREFIX=$PWD/$build/wine
  scripts/wine.sh "$arch" wineboot > /dev/null 2>&1 < /dev/null
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  /usr/lib/wine/wineserver -p
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
  scripts/wine.sh "$arch" wineboot > /dev/null 2>&1 < /dev/null
  echo "== $arch: the DLLs against the Linux libraries"
  tests/windows/check_dlls.sh "$build" "$arch" "$linux" "${corpus[@]}"
  echo "== $arch: the threaded compression's tests"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
  echo "== $arch: quorvin.exe against the Linux command"
  RUNS=$runs tests/windows/check_command.sh "$build" "$arch" "$linux"
  echo "== $arch: the threaded compression's tests, $runs runs more"
  for run in $(seq 1 "$runs"); do
    if ! timeout 120 scripts/wine.sh "$arch" "$build/tests/parallel_tests.exe" \
      --gtest_filter=-Parallel.EveryLengthUpTo300 > "$build/parallel-run.log" 2>&1; then
      cat "$build/parallel-run.log"
      echo "FAIL: run $run of the parallel tests under $arch (status or timeout)" >&2
      exit 1
    fi
  done
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  trap - EXIT
  unset WINEPREFIX
done
