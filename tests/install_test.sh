#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, then builds and runs the
# consumer programs against it, through find_package (a project in C and
# C++ with the components, one in C alone with the static library) and
# through pkg-config (shared, and static from C), checks which versions and
# components find_package takes, and runs the installed host command from
# another folder.
#   tests/install_test.sh BUILD SOURCE VERSION
set -euo pipefail
build=$1
source_dir=$2
version=$3
IFS=. read -r major minor _ <<<"$version"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libQuorvinLZH.so.1 | head -n 1)")

echo "== find_package"
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLES_DIR="$source_dir/examples" -DQUORVIN_WANTED="$version EXACT" >/dev/null
# example_stream includes quorvin/quorvin.hpp, which stops below C++20, and
# sets no standard: it builds with the one Quorvin::quorvin asks for.
cmake --build "$work/consumer" >/dev/null
mkdir -p "$work/run"
"$work/consumer/consumer_c" "$work/run"
"$work/consumer/consumer_cpp" "$work/run"
"$work/consumer/example_one_shot" | grep -q ', same$'

echo "== find_package from a project in C alone"
cmake -S "$source_dir/tests/consumer/c_only" -B "$work/c_only" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLES_DIR="$source_dir/examples" >/dev/null
cmake --build "$work/c_only" >/dev/null
"$work/c_only/example_one_shot_static" | grep -q ', same$'
readelf -d "$work/c_only/example_one_shot_static" | grep -q 'NEEDED.*libquorvin' && exit 1
"$work/c_only/consumer_c" "$work/run"
# A shared object that links libquorvin.a exports none of its functions.
plugin_exports=$(nm -D --defined-only "$work/c_only/libplugin.so" | awk '{print $3}' | grep -v '^_' || true)
[ "$plugin_exports" = plugin_version ] || { echo "libplugin.so exports: $plugin_exports"; exit 1; }
# A lower version of the same major one is taken; a higher one, or
# another major version, is not.
find_version() {
  cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -DQUORVIN_FIND_ONLY=ON -DQUORVIN_WANTED="$1" >/dev/null 2>&1
}
for wanted in "$major.0" "$major.$minor" "$version"; do
  find_version "$wanted" || { echo "find_package(Quorvin $wanted) failed for $version"; exit 1; }
done
for wanted in "$major.$((minor + 1))" "$((major + 1)).0" "$major.0 EXACT"; do
  find_version "$wanted" && { echo "find_package(Quorvin $wanted) took $version"; exit 1; }
done
# Components: each file library alone, and one that does not exist.
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -DQUORVIN_FIND_ONLY=ON -DQUORVIN_WANTED= \
  -DQUORVIN_COMPONENTS=lzari >/dev/null
if cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -DQUORVIN_COMPONENTS="lzw;lzma" >"$work/log" 2>&1; then
  echo "find_package(Quorvin COMPONENTS lzw lzma) succeeded"; exit 1
fi
grep -q "unknown component 'lzma'" "$work/log" || { cat "$work/log"; exit 1; }
head -c 300000 "$source_dir/README.md" > "$work/run/example-in"
for program in example_stream example_stream_static; do
  "$work/consumer/$program" < "$work/run/example-in" > "$work/run/example-in.lzw"
  "$prefix/bin/quorvin" call lzw 0 "$work/run/example-in.lzw" "$work/run/example-out" >/dev/null
  cmp "$work/run/example-in" "$work/run/example-out"
done

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# The prefix is that of the install, not one relative to the file.
[ "$(pkg-config --variable=prefix quorvin)" = "$prefix" ]
[ "$(pkg-config --variable=libdir QuorvinLZW)" = "$libdir" ]
[ "$(pkg-config --modversion QuorvinLZARI)" = "$version" ]
cc "$source_dir/tests/consumer/consumer.c" -o "$work/pc_c" $(pkg-config --cflags --libs QuorvinLZH QuorvinLZARI QuorvinLZW)
c++ -std=c++17 "$source_dir/tests/consumer/consumer.cpp" -o "$work/pc_cpp" $(pkg-config --cflags --libs QuorvinLZH QuorvinLZARI QuorvinLZW)
LD_LIBRARY_PATH=$libdir "$work/pc_c" "$work/run"
LD_LIBRARY_PATH=$libdir "$work/pc_cpp" "$work/run"

[ "$(pkg-config --modversion quorvin)" = "$version" ]
cc "$source_dir/examples/one_shot.c" -o "$work/pc_example" $(pkg-config --cflags --libs quorvin)
LD_LIBRARY_PATH=$libdir "$work/pc_example" | grep -q ', same$'
# A C program linked statically: libquorvin.a needs the C++ runtime, the
# math and the thread libraries, which --static adds.
cc -static "$source_dir/examples/one_shot.c" -o "$work/pc_static" $(pkg-config --cflags --static --libs quorvin)
"$work/pc_static" | grep -q ', same$'

echo "== installed host command"
printf 'installed host command test text text text\n' > "$work/run/host-in"
(cd / && "$prefix/bin/quorvin" compress --method lzw "$work/run/host-in" "$work/run/host-in.lzw" >/dev/null)
(cd "$work" && "$prefix/bin/quorvin" expand --method lzw "$work/run/host-in.lzw" "$work/run/host-out" >/dev/null)
cmp "$work/run/host-in" "$work/run/host-out"
[ -f "$prefix/share/man/man1/quorvin.1" ]
echo "install: all checks passed"
