#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages a build needs, when they are missing:
#   scripts/install-deps.sh build    compiler, CMake, Ninja
#   scripts/install-deps.sh test     and GoogleTest, Google Benchmark, valgrind, pkg-config,
#                                    and for the Python module pybind11, pytest, hypothesis, numpy
#   scripts/install-deps.sh ci       and clang with libFuzzer, the cross compilers, qemu-user, Dask,
#                                    pip, venv, build, setuptools, wheel and mypy for the Python checks,
#                                    and what the debian level installs
#   scripts/install-deps.sh debian   compiler, CMake, Ninja, debhelper, dh-python, lintian and the
#                                    Python module's build dependencies (scripts/debian.sh)
# Without root or apt-get it only says what is missing.
set -euo pipefail
level=${1:-build}

need=()
want_tool() { command -v "$1" >/dev/null 2>&1 || need+=("$2"); }
want_file() { ls $1 >/dev/null 2>&1 || need+=("$2"); }

want_tool cmake cmake
want_tool ninja ninja-build
want_tool g++ g++
if [ "$level" = test ] || [ "$level" = ci ]; then
  want_file /usr/include/gtest/gtest.h libgtest-dev
  want_file /usr/include/benchmark/benchmark.h libbenchmark-dev
  want_tool valgrind valgrind
  want_tool pkg-config pkgconf
  want_tool nm binutils
  want_tool dpkg-deb dpkg
  want_tool python3 python3
  # The Python module is built for Debian's interpreter and tested with its packages.
  want_file /usr/include/python3*/Python.h python3-dev
  want_file /usr/include/pybind11/pybind11.h pybind11-dev
  want_file /usr/lib/python3/dist-packages/pytest/__init__.py python3-pytest
  want_file /usr/lib/python3/dist-packages/hypothesis/__init__.py python3-hypothesis
  want_file /usr/lib/python3/dist-packages/numpy/__init__.py python3-numpy
fi
if [ "$level" = ci ]; then
  want_tool clang++ clang
  want_file "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" libclang-rt-dev
  want_tool arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
  want_tool s390x-linux-gnu-g++ g++-s390x-linux-gnu
  want_tool qemu-arm qemu-user
  want_tool qemu-s390x qemu-user
  want_file /usr/src/googletest/CMakeLists.txt googletest
  want_file /usr/lib/python3/dist-packages/dask/bag/__init__.py python3-dask
  want_file /usr/lib/python3/dist-packages/distributed/__init__.py python3-distributed
  # pip and python -m build into a fresh venv, and the check of the stubs (python/tests).
  want_file /usr/lib/python3/dist-packages/setuptools/__init__.py python3-setuptools
  want_file /usr/lib/python3/dist-packages/wheel/__init__.py python3-wheel
  want_file /usr/lib/python3/dist-packages/build/__init__.py python3-build
  want_file /usr/lib/python3/dist-packages/pip/__init__.py python3-pip
  want_file "/usr/lib/python3*/ensurepip/__init__.py" python3-venv
  want_file /usr/lib/python3/dist-packages/mypy/__init__.py mypy
fi
if [ "$level" = ci ] || [ "$level" = debian ]; then
  # The Debian packages (scripts/debian.sh): their tools and build dependencies.
  want_tool dpkg-buildpackage dpkg-dev
  want_tool dh debhelper
  want_file /usr/share/perl5/Debian/Debhelper/Sequence/python3.pm dh-python
  want_tool lintian lintian
  want_tool pkg-config pkgconf
  want_file /usr/include/python3*/Python.h python3-dev
  want_file /usr/include/pybind11/pybind11.h pybind11-dev
fi

[ ${#need[@]} -eq 0 ] && exit 0
mapfile -t need < <(printf '%s\n' "${need[@]}" | sort -u)
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "missing Debian packages: ${need[*]}" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
