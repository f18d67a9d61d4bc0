#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that scripts/debian.sh built in FOLDER, uses
# them as a Debian user would (the command and its manual page, pkg-config,
# a C program against the shared and the static library, a C++20 one,
# CMake's find_package, import quorvin from another folder), then purges
# them and checks that none of their files, folders or byte-compiled
# Python files is left. Needs root: it installs into the system.
#   tests/debian_test.sh FOLDER SOURCE
set -euo pipefail
folder=$1
source_dir=$2
packages=(libquorvin1 libquorvin-files1 libquorvin-dev quorvin python3-quorvin)
work=$(mktemp -d)
purge() { dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; }
trap 'purge; rm -rf "$work"' EXIT

debs=()
for package in "${packages[@]}"; do
  debs+=("$(ls "$folder/${package}_"*.deb)")
done
echo "== install"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
for package in "${packages[@]}"; do
  dpkg -L "$package" >>"$work/files"
done

echo "== the command"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -f /usr/share/man/man1/quorvin.1.gz ]
version=$(dpkg-query -W -f '${Version}' quorvin)
/usr/bin/quorvin --version | grep -q "^quorvin ${version%-*} "
head -c 200000 "$source_dir/README.md" > "$work/text"
(cd "$work" && /usr/bin/quorvin -m lzari -c text > text.qlza && /usr/bin/quorvin -d -c text.qlza | cmp - text)
# call loads the file libraries from the multiarch folder.
(cd "$work" && /usr/bin/quorvin call lzw 1 text text.lzw >/dev/null && /usr/bin/quorvin call lzw 0 text.lzw back >/dev/null && cmp text back)

echo "== pkg-config"
# A system install needs no -I or -L.
flags=$(pkg-config --cflags --libs quorvin | xargs)
[ "$flags" = "-lquorvin" ] || { echo "pkg-config --cflags --libs quorvin: $flags"; exit 1; }
[ "$(pkg-config --variable=libdir quorvin)" = "/usr/lib/$multiarch" ]
cc "$source_dir/examples/one_shot.c" -o "$work/one_shot" $(pkg-config --cflags --libs quorvin)
"$work/one_shot" | grep -q ', same$'
readelf -d "$work/one_shot" | grep -q 'NEEDED.*libquorvin.so.1'
cc -static "$source_dir/examples/one_shot.c" -o "$work/one_shot_static" $(pkg-config --cflags --static --libs quorvin)
"$work/one_shot_static" | grep -q ', same$'
c++ -std=c++20 "$source_dir/examples/stream.cpp" -o "$work/stream" $(pkg-config --cflags --libs quorvin)
"$work/stream" < "$work/text" > "$work/text.qlzw"
/usr/bin/quorvin -d -c -m lzw "$work/text.qlzw" | cmp - "$work/text"

echo "== CMake"
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -G Ninja -DEXAMPLES_DIR="$source_dir/examples" >/dev/null
cmake --build "$work/consumer" >/dev/null
mkdir "$work/run"
"$work/consumer/consumer_c" "$work/run" >/dev/null
"$work/consumer/example_one_shot" | grep -q ', same$'
cmake -S "$source_dir/tests/consumer/c_only" -B "$work/c_only" -G Ninja -DEXAMPLES_DIR="$source_dir/examples" >/dev/null
cmake --build "$work/c_only" >/dev/null
"$work/c_only/example_one_shot_static" | grep -q ', same$'

echo "== Python"
# As a user runs it: byte-compiling allowed, which purging must undo.
(cd / && env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c "
import quorvin
assert quorvin.__file__ == '/usr/lib/python3/dist-packages/quorvin/__init__.py', quorvin.__file__
data = b'from the Debian package ' * 500
for method in (quorvin.LZH, quorvin.LZARI, quorvin.LZW):
    assert quorvin.decompress(quorvin.compress(data, method), method) == data
")

[ "$(cd / && /usr/bin/python3 -m quorvin identify "$work/text.qlza")" = "$work/text.qlza: lzari" ]

echo "== purge"
dpkg --purge "${packages[@]}" >/dev/null
left=()
# Every file is gone, and every folder but those that other packages own.
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done < <(grep -v '^/\.$' "$work/files" | sort -u)
[ ! -e /usr/lib/python3/dist-packages/quorvin ] || left+=(/usr/lib/python3/dist-packages/quorvin)
if [ ${#left[@]} -gt 0 ]; then
  echo "left after purging:"; printf '  %s\n' "${left[@]}"; exit 1
fi
echo "debian: installed, used and purged; nothing left"
