#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs the
# consumer programs against it, once through find_package and once through
# pkg-config, and runs the installed host command from another folder.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libQuorvinLZH.so.1 | head -n 1)")

echo "== find_package"
cmake -S "$source_dir/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLES_DIR="$source_dir/examples" >/dev/null
cmake --build "$work/consumer" >/dev/null
mkdir -p "$work/run"
"$work/consumer/consumer_c" "$work/run"
"$work/consumer/consumer_cpp" "$work/run"
"$work/consumer/example_one_shot" | grep -q ', same$'
head -c 300000 "$source_dir/README.md" > "$work/run/example-in"
"$work/consumer/example_stream" < "$work/run/example-in" > "$work/run/example-in.lzw"
"$prefix/bin/quorvin" call lzw 0 "$work/run/example-in.lzw" "$work/run/example-out" >/dev/null
cmp "$work/run/example-in" "$work/run/example-out"

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion QuorvinLZARI)" = 1.0.0.1 ]
cc "$source_dir/tests/consumer/consumer.c" -o "$work/pc_c" $(pkg-config --cflags --libs QuorvinLZH QuorvinLZARI QuorvinLZW)
c++ -std=c++17 "$source_dir/tests/consumer/consumer.cpp" -o "$work/pc_cpp" $(pkg-config --cflags --libs QuorvinLZH QuorvinLZARI QuorvinLZW)
LD_LIBRARY_PATH=$libdir "$work/pc_c" "$work/run"
LD_LIBRARY_PATH=$libdir "$work/pc_cpp" "$work/run"

[ "$(pkg-config --modversion quorvin)" = 1.1.0 ]
cc "$source_dir/examples/one_shot.c" -o "$work/pc_example" $(pkg-config --cflags --libs quorvin)
LD_LIBRARY_PATH=$libdir "$work/pc_example" | grep -q ', same$'

echo "== installed host command"
printf 'installed host command test text text text\n' > "$work/run/host-in"
(cd / && "$prefix/bin/quorvin" compress --method lzw "$work/run/host-in" "$work/run/host-in.lzw" >/dev/null)
(cd "$work" && "$prefix/bin/quorvin" expand --method lzw "$work/run/host-in.lzw" "$work/run/host-out" >/dev/null)
cmp "$work/run/host-in" "$work/run/host-out"
[ -f "$prefix/share/man/man1/quorvin.1" ]
echo "install: all checks passed"
