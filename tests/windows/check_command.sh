#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvin.exe against the Linux command, under wine:
#   tests/windows/check_command.sh WINDOWS_BUILD win64|win32 LINUX_BUILD
# WINDOWS_BUILD is a build of scripts/windows.sh (its dist/quorvin.exe),
# LINUX_BUILD a Linux build with bin/quorvin. On generated files with
# non-ASCII names (beyond the Basic Multilingual Plane too), checks that
# quorvin.exe writes the Linux command's bytes with each method, to files
# and to standard output, and expands them back; that it identifies a
# file without a suffix (--identify, -d -m auto) and scans an image as
# Linux does; that call runs a DLL's entry; that -T 4, on one file and on several, never hangs (each run
# bounded) and gives the same bytes, ten times; that -r walks a folder;
# that what Windows refuses is refused with Linux's text and status: a
# source named as its own destination (kept), and there --sparse and --rm
# of a file with other hard links; and that Ctrl-C removes the temporary
# file of an output.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 WINDOWS_BUILD win64|win32 LINUX_BUILD" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "$1" && pwd)
arch=$2
linux=$(cd "$3" && pwd)/bin/quorvin
runs=${RUNS:-10}
export LC_ALL=C.UTF-8
work=$win/command-check
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs quorvin.exe (each run bounded: a hang fails the check); its status
# is in $status, its standard error in windows.err.
exe() {
  status=0
  timeout 120 "$root/scripts/wine.sh" "$arch" "$win/dist/quorvin.exe" "$@" 2> windows.err || status=$?
}
# The same for the Linux command: $linux_status, linux.err.
lin() {
  linux_status=0
  "$linux" "$@" 2> linux.err || linux_status=$?
}
# Whether quorvin.exe and the Linux command agree on status and messages.
same_outcome() {
  local what=$1
  [ "$status" = "$linux_status" ] || fail "$what: status $status, Linux $linux_status"
  cmp -s windows.err linux.err || fail "$what: messages differ: $(cat windows.err) / Linux: $(cat linux.err)"
}

echo "== generated files, compressed and expanded by quorvin.exe and by Linux"
mkdir in
python3 - <<'PY'
import random
rng = random.Random(37)
words = ["alpha", "beta", "gamma", "the", "of", "quorvin", "window", "\u00e9t\u00e9", "na\u00efve"]
def text(n):
    out = []
    while sum(map(len, out)) < n:
        out.append(" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + "\n")
    return "".join(out).encode()
files = {
    "empty": b"",
    "one": b"a",
    "crlf-\u00e9t\u00e9.txt": text(60_000).replace(b"\n", b"\r\n") + b"\x1a tail",
    "\u65e5\u672c\u8a9e.log": b"".join(b"16:%02d:%02d GET /item/%d %d ms\n" % (i // 60 % 60, i % 60, i, rng.randint(1, 900))
                                    for i in range(3000)),
    "emoji-\U0001F600.bin": bytes(rng.getrandbits(8) for _ in range(50_000)),
    "runs-\U0001D11E.dat": b"".join(bytes([rng.getrandbits(8)]) * rng.randint(1, 300) for _ in range(1500)),
}
for name, data in files.items():
    with open("in/" + name, "wb") as f:
        f.write(data)
# For -T: larger than the size below which one thread compresses.
with open("large.txt", "wb") as f:
    f.write(text(1_500_000))
PY
for method in lzh lzari lzw; do
  rm -rf "$method" && mkdir "$method" && cp in/* "$method/"
  # Every file in one run, to files beside them.
  exe -m "$method" -k "$method"/*
  [ "$status" = 0 ] || fail "$method: compression of the files: status $status: $(cat windows.err)"
  case $method in lzh) suffix=.qlzh ;; lzari) suffix=.qlza ;; lzw) suffix=.qlzw ;; esac
  for source in in/*; do
    name=$(basename "$source")
    "$linux" -m "$method" -c "$source" > "linux.$method.$name"
    cmp -s "linux.$method.$name" "$method/$name$suffix" || fail "$method $name: compressed bytes differ"
  done
  # Expanded, in one run, into a folder of their own.
  for source in in/*; do rm -f "$method/$(basename "$source")"; done
  exe -d --output-dir-flat="out-$method" "$method"/*"$suffix"
  [ "$status" = 0 ] || fail "$method: expansion of the files: status $status: $(cat windows.err)"
  for source in in/*; do
    cmp -s "$source" "out-$method/$(basename "$source")" || fail "$method $(basename "$source"): expansion differs"
  done
done
# Standard input and output are binary: CR LF, 0x1A and all.
source="in/crlf-été.txt"
for method in lzh lzari lzw; do
  exe -m "$method" -c "$source" > "windows.stdout.$method"
  cmp -s "linux.$method.crlf-été.txt" "windows.stdout.$method" || fail "$method: -c's bytes differ"
  exe -d -m "$method" < "windows.stdout.$method" > "windows.stdin.$method"
  cmp -s "$source" "windows.stdin.$method" || fail "$method: expansion from standard input differs"
done

echo "== identification of a file without a suffix"
cp "linux.lzari.日本語.log" blob
lin --identify blob > linux.identify
exe --identify blob > windows.identify
cmp -s linux.identify windows.identify || fail "--identify: $(cat windows.identify), Linux $(cat linux.identify)"
exe -d -m auto -c blob > windows.auto
cmp -s "in/日本語.log" windows.auto || fail "-d -m auto of a file without a suffix"
exe -d -c blob > windows.auto
cmp -s "in/日本語.log" windows.auto || fail "-d -c of a file without a suffix"

# -d NAME reads NAME.SUFFIX when NAME does not exist.
cp "linux.lzw.日本語.log" "found-é.qlzw"
exe -d -c "found-é" > windows.found
cmp -s "in/日本語.log" windows.found || fail "-d NAME of NAME.qlzw: status $status: $(cat windows.err)"
# A folder is no source.
lin in
exe in
same_outcome "a folder as the source"

echo "== --scan of an image"
python3 -c "
import random
rng = random.Random(5)
junk = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
open('image.bin', 'wb').write(junk(3000) + open('linux.lzari.日本語.log', 'rb').read() + b'\xff' * 500 +
                              open('linux.lzw.crlf-été.txt', 'rb').read() + junk(2000))"
lin --scan --json image.bin > linux.scan || true
exe --scan --json image.bin > windows.scan
cmp -s linux.scan windows.scan || fail "--scan: $(cat windows.scan), Linux $(cat linux.scan)"
[ "$status" = "$linux_status" ] || fail "--scan: status $status, Linux $linux_status"

echo "== -T 4, $runs runs of one file and of several"
for method in lzh lzari; do "$linux" -m "$method" -c large.txt > "linux.large.$method"; done
mkdir many
for i in 1 2 3 4 5 6; do cp "in/日本語.log" "many/$i-😀.log"; done
for run in $(seq 1 "$runs"); do
  for method in lzh lzari; do
    exe -T 4 -m "$method" -c large.txt > windows.large
    [ "$status" = 0 ] || fail "run $run: -T 4 -m $method: status $status (124: hung): $(cat windows.err)"
    cmp -s "linux.large.$method" windows.large || fail "run $run: -T 4 -m $method: bytes differ"
  done
  exe -T 4 -f many/*.log
  [ "$status" = 0 ] || fail "run $run: -T 4 of several files: status $status (124: hung): $(cat windows.err)"
  for file in many/*.log; do
    cmp -s "linux.lzw.日本語.log" "$file.qlzw" || fail "run $run: -T 4 of several files: $file's bytes differ"
  done
done

echo "== call, with the DLLs beside quorvin.exe"
exe call lzari 1 "in/emoji-😀.bin" "call-😀.qlza" > /dev/null
[ "$status" = 0 ] && cmp -s "linux.lzari.emoji-😀.bin" "call-😀.qlza" || fail "call lzari: status $status: $(cat windows.err)"

echo "== -r"
mkdir -p tree/sous-été/深い
cp "in/emoji-😀.bin" tree/
cp "in/日本語.log" "tree/sous-été/深い/"
cp "linux.lzw.日本語.log" "tree/already.qlzw"
exe -r -m lzh tree
[ "$status" = 0 ] || fail "-r: status $status: $(cat windows.err)"
cmp -s "linux.lzh.emoji-😀.bin" "tree/emoji-😀.bin.qlzh" || fail "-r: tree/emoji-😀.bin"
cmp -s "linux.lzh.日本語.log" "tree/sous-été/深い/日本語.log.qlzh" || fail "-r: a file two folders down"
[ ! -e tree/already.qlzw.qlzh ] || fail "-r compressed a file with a suffix"

# --output-dir-mirror takes an absolute path, drive and all, below its folder.
exe --output-dir-mirror=mirror "Z:${work//\//\\}\\in\\日本語.log"
cmp -s "linux.lzw.日本語.log" "mirror/${work#/}/in/日本語.log.qlzw" ||
  fail "--output-dir-mirror of Z:\\...: status $status: $(cat windows.err)"

echo "== refusals"
cp "in/crlf-été.txt" "same-🙂.txt"
ln "same-🙂.txt" "link-🙂.txt"
before=$(sha256sum < "same-🙂.txt")
for destination in "same-🙂.txt" "link-🙂.txt"; do
  lin -f -o "$destination" "same-🙂.txt"
  exe -f -o "$destination" "same-🙂.txt"
  same_outcome "-o $destination of same-🙂.txt"
done
exe -f -o "./SAME-🙂.TXT" "same-🙂.txt"
[ "$status" = 1 ] && grep -q 'destination is the source' windows.err || fail "a source named by another spelling: $status $(cat windows.err)"
[ "$(sha256sum < "same-🙂.txt")" = "$before" ] || fail "a source named as its destination was changed"
exe -f -d --sparse blob.qlzw
[ "$status" = 1 ] && grep -q -- '--sparse' windows.err || fail "--sparse: status $status: $(cat windows.err)"
exe --rm -f "same-🙂.txt"
[ "$status" = 1 ] && grep -q 'other link' windows.err || fail "--rm of a file with other links: status $status: $(cat windows.err)"
[ -e "same-🙂.txt" ] && [ ! -e "same-🙂.txt.qlzw" ] || fail "--rm of a file with other links wrote or removed"
cp "in/emoji-😀.bin" gone.bin
exe --rm gone.bin
[ "$status" = 0 ] && [ ! -e gone.bin ] && cmp -s "linux.lzw.emoji-😀.bin" gone.bin.qlzw || fail "--rm: status $status"
cp "in/one" exists
cp "linux.lzw.one" exists.qlzw
lin -d exists.qlzw
exe -d exists.qlzw
same_outcome "an output that exists"
cmp -s in/one exists || fail "an output that exists was changed"
exe -o NUL "in/日本語.log"
[ "$status" = 0 ] || fail "-o NUL: status $status: $(cat windows.err)"

echo "== Ctrl-C (SIGINT, which wine gives the console as CTRL_C_EVENT) removes the temporary file"
# The output is being written while standard input waits for more.
mkdir ctrl-c
# The writer ends once nobody reads.
(head -c 2000000 large.txt; while printf x; do sleep 0.2; done) 2> /dev/null |
  timeout 120 "$root/scripts/wine.sh" "$arch" "$win/dist/quorvin.exe" -o "ctrl-c/out-😀.qlzw" 2> /dev/null &
pid=$!
for _ in $(seq 1 300); do
  compgen -G "ctrl-c/.out-😀.qlzw.quorvin-*.tmp" > /dev/null && break
  sleep 0.1
done
compgen -G "ctrl-c/.out-😀.qlzw.quorvin-*.tmp" > /dev/null || fail "Ctrl-C: no temporary file to remove"
kill -INT "$pid" 2>/dev/null || true
for _ in $(seq 1 100); do
  [ -z "$(ls -A ctrl-c)" ] && break
  sleep 0.1
done
[ -z "$(ls -A ctrl-c)" ] || fail "Ctrl-C left $(ls -A ctrl-c)"
status=0
wait "$pid" 2>/dev/null || status=$?
# STATUS_CONTROL_C_EXIT, 0xC000013A, of which the shell sees the low byte.
[ "$status" = $((0xC000013A & 0xFF)) ] || fail "Ctrl-C: status $status, not STATUS_CONTROL_C_EXIT's"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures ($work)" >&2
  exit 1
fi
echo "the $arch quorvin.exe agrees with the Linux command"
