#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows DLLs against the Linux libraries, under wine:
#   tests/windows/check_dlls.sh WINDOWS_BUILD win64|win32 LINUX_BUILD [FOLDER]
# WINDOWS_BUILD is a build of scripts/windows.sh (its dist/ and
# tests/dll_host.exe), LINUX_BUILD a Linux build with bin/quorvin; the
# files of FOLDER (a corpus, read where it is) are compared too. Checks
# that each DLL exports its entry alone and imports KERNEL32.dll and
# msvcrt.dll alone, carries the version 1.0.0.1, and, loaded by dll_host
# with UTF-16 paths (names beyond the Basic Multilingual Plane too), writes
# the Linux library's bytes, prints its text (with CR LF for each line
# feed: msvcrt's standard output is in text mode) and ends with its status,
# compressing and expanding generated files; that libquorvin.dll, loaded
# so too, names the DLLs in its method table and compresses to the same
# bytes; and that a source named as its own destination, by another
# spelling or a hard link too, is refused and kept.
set -euo pipefail
[ $# -eq 3 ] || [ $# -eq 4 ] || { echo "usage: $0 WINDOWS_BUILD win64|win32 LINUX_BUILD [FOLDER]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "$1" && pwd)
arch=$2
linux=$(cd "$3" && pwd)
extra=()
if [ $# -eq 4 ]; then
  for file in "$(cd "$4" && pwd)"/*; do [ -f "$file" ] && extra+=("$file"); done
fi
case $arch in win64) triple=x86_64-w64-mingw32 ;; win32) triple=i686-w64-mingw32 ;; esac
export LC_ALL=C.UTF-8
work=$win/dll-check
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the Linux library: writes its text to $1 and its status to $1.status.
run_linux() {
  local text=$1
  shift
  local status=0
  "$linux/bin/quorvin" call "$@" > "$text" || status=$?
  echo "$status" > "$text.status"
}
# The same call of the DLL, through dll_host under wine.
run_windows() {
  local text=$1 method=$2 mode=$3 source=$4 destination=$5
  local upper=${method^^}
  local status=0
  "$root/scripts/wine.sh" "$arch" "$win/tests/dll_host.exe" call "$win/dist/Quorvin$upper.dll" "LZ$upper" \
    "$mode" "$source" "$destination" > "$text" || status=$?
  echo "$status" > "$text.status"
}
# Whether the Windows text is the Linux text with CR LF for LF, and the statuses agree.
same_text() {
  local what=$1 linux_text=$2 windows_text=$3
  perl -pe 's/\n/\r\n/' "$linux_text" | cmp -s - "$windows_text" || fail "$what: text differs"
  cmp -s "$linux_text.status" "$windows_text.status" ||
    fail "$what: status $(cat "$windows_text.status"), Linux $(cat "$linux_text.status")"
}

echo "== exports, imports and version of each DLL"
for method in LZH LZARI LZW; do
  dll=$win/dist/Quorvin$method.dll
  exports=$("$triple-objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p')
  [ "$exports" = "LZ$method" ] || fail "Quorvin$method.dll exports: $exports"
  imports=$("$triple-objdump" -p "$dll" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
  [ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "Quorvin$method.dll imports: $imports"
  version=$("$root/scripts/wine.sh" "$arch" "$win/tests/dll_host.exe" version "$dll" | tr -d '\r')
  [ "$version" = "file 1.0.0.1 product 1.0.0.1" ] || fail "Quorvin$method.dll version: $version"
done
release=$(sed -n 's/^project(Quorvin VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt").0
version=$("$root/scripts/wine.sh" "$arch" "$win/tests/dll_host.exe" version "$win/dist/libquorvin.dll" | tr -d '\r')
[ "$version" = "file $release product $release" ] || fail "libquorvin.dll version: $version, not $release"

methods=$("$root/scripts/wine.sh" "$arch" "$win/tests/dll_host.exe" methods "$win/dist/libquorvin.dll" | tr -d '\r')
expected=$'lzh QuorvinLZH.dll LZLZH\nlzari QuorvinLZARI.dll LZLZARI\nlzw QuorvinLZW.dll LZLZW'
[ "$methods" = "$expected" ] || fail "libquorvin.dll's method table: $methods"

echo "== generated files, compressed and expanded by each DLL and by Linux"
mkdir in
python3 - <<'PY'
import random
rng = random.Random(37)
words = ["alpha", "beta", "gamma", "delta", "the", "of", "and", "quorvin", "window", "\u00e9t\u00e9", "na\u00efve"]
def text(n):
    out = []
    while sum(map(len, out)) < n:
        out.append(" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + "\n")
    return "".join(out).encode()
files = {
    "empty": b"",
    "one": b"a",
    "text-\u00e9t\u00e9-na\u00efve.txt": text(200_000),
    "\u65e5\u672c\u8a9e-\u03a9\u03bc\u03ad\u03b3\u03b1.log": b"".join(
        b"2027-01-03 16:%02d:%02d INFO request %d served in %d ms\n" % (i // 60 % 60, i % 60, i, rng.randint(1, 900))
        for i in range(6000)),
    "emoji-\U0001F600-\U0001D11E.bin": bytes(rng.getrandbits(8) for _ in range(120_000)),
    "runs-\U0001F4C1.dat": b"".join(bytes([rng.getrandbits(8)]) * rng.randint(1, 300) for _ in range(3000)),
    "table.csv": b"".join(b"%d,%d,%s\n" % (i, i * i % 9973, rng.choice(words).encode()) for i in range(20000)),
}
for name, data in files.items():
    with open("in/" + name, "wb") as f:
        f.write(data)
PY
for method in lzh lzari lzw; do
  for source in in/* "${extra[@]}"; do
    name=$(basename "$source")
    what="$method $name"
    run_linux "linux.$method.$name.text" "$method" 1 "$source" "linux.$method.$name.q"
    run_windows "windows.$method.$name.text" "$method" 1 "$source" "windows.$method.$name.q"
    same_text "$what compressed" "linux.$method.$name.text" "windows.$method.$name.text"
    cmp -s "linux.$method.$name.q" "windows.$method.$name.q" || fail "$what: compressed bytes differ"
    "$root/scripts/wine.sh" "$arch" "$win/tests/dll_host.exe" compress "$win/dist/libquorvin.dll" "$method" \
      "$source" "libquorvin.$method.$name.q" || fail "$what: libquorvin.dll's quorvin_compress failed"
    cmp -s "linux.$method.$name.q" "libquorvin.$method.$name.q" || fail "$what: libquorvin.dll's bytes differ"
    run_linux "linux.$method.$name.expand.text" "$method" 0 "linux.$method.$name.q" "linux.$method.$name.out"
    run_windows "windows.$method.$name.expand.text" "$method" 0 "windows.$method.$name.q" "windows.$method.$name.é😀"
    same_text "$what expanded" "linux.$method.$name.expand.text" "windows.$method.$name.expand.text"
    if [ "$(cat "linux.$method.$name.expand.text.status")" = 0 ]; then
      cmp -s "$source" "windows.$method.$name.é😀" || fail "$what: expansion differs from the source"
    fi
  done
done

echo "== files that cannot be opened, and a source named as its own destination"
mkdir folder
cp "in/text-été-naïve.txt" "same-🙂.txt"
ln "same-🙂.txt" "link-🙂.txt"
before=$(sha256sum < "same-🙂.txt")
# name of the Linux call, name of the Windows call, the text's file name
cases=(
  "missing-😀.txt|missing-😀.txt|out.q|missing"
  "folder|folder|out.q|folder"
  "in/one|in/one|no-such-folder/out.q|no-folder"
  "same-🙂.txt|same-🙂.txt|same-🙂.txt|same"
  "same-🙂.txt|same-🙂.txt|./folder/../SAME-🙂.TXT|same-spelt"
  "same-🙂.txt|same-🙂.txt|link-🙂.txt|same-linked"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r linux_source windows_source destination label <<< "$entry"
  # Linux names are case-sensitive: its reference for another spelling is the name itself.
  linux_destination=$destination
  [ "$label" = same-spelt ] && linux_destination=$linux_source
  for method in lzh lzari lzw; do
    run_linux "linux.$label.$method.text" "$method" 1 "$linux_source" "$linux_destination"
    run_windows "windows.$label.$method.text" "$method" 1 "$windows_source" "$destination"
    same_text "$label $method" "linux.$label.$method.text" "windows.$label.$method.text"
  done
done
[ "$(sha256sum < "same-🙂.txt")" = "$before" ] || fail "a source named as its destination was changed"
[ "$(sha256sum < "link-🙂.txt")" = "$before" ] || fail "a source named by a hard link as its destination was changed"
[ ! -e out.q ] || fail "a destination was made for a source that cannot be opened"

echo "== a fatal failure: an empty file expanded by LZARI"
run_linux linux.fatal.text lzari 0 in/empty linux.fatal.out
run_windows windows.fatal.text lzari 0 in/empty windows.fatal.out
same_text "lzari expansion of an empty file" linux.fatal.text windows.fatal.text

if [ "$failures" -ne 0 ]; then
  echo "$failures failures ($work)" >&2
  exit 1
fi
echo "the $arch DLLs agree with the Linux libraries"
