#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the package with pip into a fresh virtual environment, as a user
# without a package index does, imports it from outside the tree, checks the
# metadata against the project's version, uninstalls it, and builds a wheel
# with python -m build, alone and from an sdist. The CMake builds go to a
# temporary folder.
set -euo pipefail
source=$1
python=$2
version=$3  # the CMake project's
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" -m venv --system-site-packages "$work/venv"
venv=$work/venv/bin/python
cd /
"$venv" -m pip install -q --no-build-isolation --no-index --config-settings "build-dir=$work/cmake" "$source"
PYTHONDONTWRITEBYTECODE=1 "$venv" -c "
import importlib.metadata, sys
import quorvin
assert quorvin.__file__.startswith(sys.prefix), quorvin.__file__
assert quorvin.__version__ == importlib.metadata.version('quorvin') == sys.argv[1], quorvin.__version__
data = b'installed with pip ' * 1000
for method in quorvin.Method:
    assert quorvin.decompress(quorvin.compress(data, method), method) == data
" "$version"
shown=$("$venv" -m pip show quorvin)
for field in "Version: $version" "License: MIT" "Home-page: https://.*"; do
  grep -qx "$field" <<<"$shown" || { echo "pip show has no '$field': $shown"; exit 1; }
done
# The long description is the package's documentation.
"$venv" -c "
import importlib.metadata
assert 'bz2 and lzma modules' in importlib.metadata.metadata('quorvin').get_payload()
"
"$venv" -m quorvin --version | grep -qx "python -m quorvin $version"
"$venv" -m pip uninstall -q -y quorvin
if "$venv" -m pip show quorvin >/dev/null 2>&1; then echo "quorvin is still installed"; exit 1; fi
[ ! -e "$work/venv/lib/python"*/site-packages/quorvin ] || { echo "files left after pip uninstall"; exit 1; }
echo "pip: installed, imported, shown and uninstalled quorvin $version"

"$venv" -m build --wheel --no-isolation -C "build-dir=$work/cmake" -o "$work/dist" "$source" >/dev/null
wheel=$(find "$work/dist" -name "quorvin-$version-*.whl")
[ -n "$wheel" ] || { echo "no wheel of $version in $work/dist"; ls "$work/dist"; exit 1; }
listing=$("$venv" -m zipfile -l "$wheel")
grep -q "quorvin/_quorvin.*\.so" <<<"$listing" || { echo "no extension in $wheel"; exit 1; }
echo "build: $(basename "$wheel")"

# Without --wheel: an sdist of the sources, and a wheel built from it.
"$venv" -m build --no-isolation -C "build-dir=$work/cmake-sdist" -o "$work/sdist" "$source" >/dev/null
sdist=$work/sdist/quorvin-$version.tar.gz
listing=$("$venv" -c "import sys, tarfile; print(*tarfile.open(sys.argv[1]).getnames(), sep='\n')" "$sdist")
for name in PKG-INFO pyproject.toml CMakeLists.txt python/pip/quorvin_backend.py python/quorvin_module.cpp; do
  grep -qx "quorvin-$version/$name" <<<"$listing" || { echo "$name is not in $sdist"; exit 1; }
done
[ -n "$(find "$work/sdist" -name "quorvin-$version-*.whl")" ] || { echo "no wheel from $sdist"; exit 1; }
echo "build: $(basename "$sdist") and a wheel from it"
