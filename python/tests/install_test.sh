#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and imports the installed
# package from another folder with the interpreter it was built for; then
# checks that the Debian package carries the package beside the libraries.
set -euo pipefail
build=$1
python=$2
install_dir=$3  # the package's folder relative to the prefix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
site=$work/prefix/$install_dir
extension=$(find "$site/quorvin" -name '_quorvin*.so')
[ -n "$extension" ] || { echo "no extension module below $site"; exit 1; }
for file in __init__.py __init__.pyi _quorvin.pyi _file.py _version.py batch.py py.typed; do
  [ -f "$site/quorvin/$file" ] || { echo "missing: $site/quorvin/$file"; exit 1; }
done
# The module carries libquorvin in itself.
if readelf -d "$extension" | grep NEEDED | grep -q quorvin; then
  echo "the extension needs a shared libquorvin"; exit 1
fi
(cd / && PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 "$python" -c "
import importlib.metadata, quorvin, sys
assert quorvin.__file__.startswith(sys.argv[1]), quorvin.__file__
assert importlib.metadata.version('quorvin') == quorvin.__version__, importlib.metadata.version('quorvin')
data = b'installed module ' * 1000
for method in (quorvin.LZH, quorvin.LZARI, quorvin.LZW):
    assert quorvin.decompress(quorvin.compress(data, method), method) == data
" "$site")
echo "install: the package imports and round-trips from $install_dir"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(find "$work/deb" -maxdepth 1 -name '*.deb' | head -n 1)
contents=$(dpkg-deb -c "$deb")
for path in "./usr/$install_dir/quorvin/__init__.py" "./usr/$install_dir/quorvin/$(basename "$extension")"; do
  grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path"; echo "$contents"; exit 1; }
done
echo "package: the Python package is in $(basename "$deb")"
